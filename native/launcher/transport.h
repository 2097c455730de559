// The backend connection: a Unix-domain stream socket that the backend
// listens on. Connecting, the greeting, the one event writer every thread
// uses, the same-user check and PIPELOCK.
//
// Pure: no GTK, GLib or X11 here. The calls into the operating system
// (connecting, the same-user check, PIPELOCK, write_all and transport_os.h)
// live in transport_posix.cpp.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace velmor {

// Up to 50 attempts, 100 ms apart; the connected fd, or -1 with errno set
// to why the last attempt failed. A socket served by another user is
// refused at once (EACCES). The connection's send buffer is
// widened so that a backend that is slow to read does not stall the writers.
int connect_backend(const char* path, int attempts = 50, int delay_ms = 100);

// Makes `fd` the process-wide backend connection used by the event writer
// and the reader.
void set_backend_fd(int fd);
int backend_fd();

// Sends "HELLO <token>" when VELMOR_PIPE_TOKEN holds 1..127 characters, then
// removes the variable from the environment so children never inherit it.
void greet();

// The event writer: sends one whole line (the parts joined, plus a line
// feed) under the writer lock. A line containing CR or LF is dropped.
// Callable from any thread; failures are silent. It never waits for the
// backend: what the socket cannot take yet is queued in order and sent by a
// flusher thread as the backend reads.
void send_event(std::string_view line);
void send_event(std::initializer_list<std::string_view> parts);

// From now on the lines this thread writes (the UI thread) wait until
// flush_batched_events(), which its main loop calls once per turn: the page
// calls of one turn go out in one write. Lines of other threads still go at
// once, after what was batched. `on` false sends the batch and stops.
void batch_events_of_this_thread(bool on = true);
void flush_batched_events();
// Starts batching for the UI thread and flushes the batch whenever its main
// loop is about to wait (glue, transport_glib.cpp).
void start_event_batching();

// Waits until every queued event has been sent, at most `timeout_ms`;
// false when some are still queued. For shut-down.
bool drain_events(int timeout_ms);

// Writes all bytes to fd, looping over partial writes and EINTR.
bool write_all(int fd, const char* data, std::size_t n);

// The process at the other end of a connected Unix socket runs as our user.
bool same_user_peer(int fd);

// PIPELOCK: restricts the socket file at `path` to its owner (mode 0600)
// when it is a socket of the current user. Reports failures on stderr.
void pipelock(std::string_view path);

}  // namespace velmor
