// The backend connection in a Windows build of the core. The connection is
// a C runtime descriptor; connecting to a backend, the same-user check and
// PIPELOCK are not part of this build, so a launcher built on it never has
// a backend connection.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "launcher/transport.h"
#include "launcher/transport_os.h"

namespace velmor {

int connect_backend(const char*, int, int) { return -1; }

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const unsigned part = n > 1u << 30 ? 1u << 30 : static_cast<unsigned>(n);
    const int w = ::_write(fd, data, part);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Without a way to ask who is at the other end, nobody counts as us.
bool same_user_peer(int) { return false; }

void pipelock(std::string_view path) {
  std::fprintf(stderr, "launcher: PIPELOCK %.*s failed (%lu)\n", static_cast<int>(path.size()), path.data(),
               static_cast<unsigned long>(ERROR_CALL_NOT_IMPLEMENTED));
}

namespace os {

// A descriptor's writes wait until they are done, so the connection never
// reads as full.
std::ptrdiff_t send_now(int fd, const Chunk* chunks, std::size_t count) {
  std::ptrdiff_t sent = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (chunks[i].size == 0) continue;
    if (!write_all(fd, chunks[i].data, chunks[i].size)) return sent > 0 ? sent : kGone;
    sent += static_cast<std::ptrdiff_t>(chunks[i].size);
  }
  return sent;
}

void wait_writable(int, int) {}

std::ptrdiff_t read_now(int fd, char* buf, std::size_t size) {
  const int n = ::_read(fd, buf, size > 1u << 30 ? 1u << 30 : static_cast<unsigned>(size));
  return n < 0 ? 0 : n;
}

}  // namespace os

}  // namespace velmor
