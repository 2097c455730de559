// What the backend connection needs from the operating system: moving bytes
// through the connection without waiting, and waiting until it takes more. transport_posix.cpp implements it on
// POSIX sockets, transport_win32.cpp for Windows builds.
//
// Pure: no system header here.
#pragma once

#include <cstddef>

namespace velmor::os {

// One piece of a line to send.
struct Chunk {
  const char* data;
  std::size_t size;
};

// What the connection took now, without waiting: the bytes sent (> 0),
// kWouldBlock when it takes nothing now, kGone when it is broken or closed.
// Interrupted calls are retried inside.
inline constexpr std::ptrdiff_t kWouldBlock = -1;
inline constexpr std::ptrdiff_t kGone = -2;
std::ptrdiff_t send_now(int fd, const Chunk* chunks, std::size_t count);

// Waits until `fd` can take more bytes, at most `timeout_ms`.
void wait_writable(int fd, int timeout_ms);

// One read of what `fd` holds, without waiting: the bytes read (> 0), 0 at
// the end of the stream or when reading failed, kWouldBlock when nothing is there
// yet. Interrupted calls are retried inside.
std::ptrdiff_t read_now(int fd, char* buf, std::size_t size);

}  // namespace velmor::os
