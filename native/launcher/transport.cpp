#include "launcher/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/settings.h"
#include "launcher/unique_fd.h"

namespace velmor {

namespace {

std::atomic<int> g_fd{-1};
std::mutex g_writer;

}  // namespace

bool unix_address(std::string_view path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

namespace {

// Room for the events a page produces while the backend is busy: the kernel
// charges each queued line a few hundred bytes of bookkeeping on top of its
// text, so the default buffer fills after a few hundred page calls, and
// from then on lines wait in the writer's own queue. The kernel caps the
// request at net.core.wmem_max.
constexpr int kSendBuffer = 4 << 20;

void widen_send_buffer(int fd) {
  int size = kSendBuffer;
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) return;
  socklen_t len = sizeof size;
  // The kernel reports twice what it granted.
  if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len) == 0 && size / 2 < kSendBuffer)
    debug_log("launcher: send buffer limited to %d bytes (net.core.wmem_max)\n", size / 2);
}

}  // namespace

int connect_backend(const char* path, int attempts, int delay_ms) {
  sockaddr_un addr;
  if (!unix_address(path, addr)) return -1;
  for (int i = 0; i < attempts; ++i) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // The path may lead (through a link, say) to a socket that another
      // user serves: it gets no greeting and no token, and it will not go
      // away by trying again.
      if (!same_user_peer(fd.get())) return -1;
      widen_send_buffer(fd.get());
      return fd.release();
    }
    if (i + 1 < attempts) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  }
  return -1;
}

void set_backend_fd(int fd) { g_fd.store(fd); }
int backend_fd() { return g_fd.load(); }

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void greet() {
  auto token = env_limited("VELMOR_PIPE_TOKEN", 127);
  if (token) {
    std::string line = "HELLO " + *token + "\n";
    int fd = backend_fd();
    if (fd >= 0) write_all(fd, line.data(), line.size());
  }
  ::unsetenv("VELMOR_PIPE_TOKEN");
}

void send_event(std::string_view line) { send_event({line}); }

namespace {

// Bytes the kernel would not take yet, oldest first, under g_writer. While
// it holds anything every new line joins it, so lines stay whole and in
// order; a flusher thread drains it, and the writing thread (the UI thread,
// mostly) never waits for a backend that is not reading.
//
// Never destroyed: the flusher may still wait on it while the process exits,
// and destroying a condition variable that has a waiter hangs.
struct Backlog {
  std::string bytes;
  std::size_t head = 0;  // bytes already sent
  bool flusher_running = false;
  std::condition_variable cv;
};
union KeptBacklog {
  Backlog b;
  KeptBacklog() : b() {}
  ~KeptBacklog() {}
};
KeptBacklog g_kept;
Backlog& g_backlog = g_kept.b;

bool backlog_empty() { return g_backlog.head == g_backlog.bytes.size(); }

void flusher() {
  std::unique_lock lock(g_writer);
  while (true) {
    g_backlog.cv.wait(lock, [] { return !backlog_empty(); });
    int fd = backend_fd();
    ssize_t w = fd < 0 ? -1
                       : ::send(fd, g_backlog.bytes.data() + g_backlog.head, g_backlog.bytes.size() - g_backlog.head,
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      g_backlog.head += static_cast<std::size_t>(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      lock.unlock();
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      lock.lock();
      continue;
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      g_backlog.head = g_backlog.bytes.size();  // the backend is gone: nobody will read it
    }
    if (backlog_empty()) {
      g_backlog.bytes.clear();
      g_backlog.bytes.shrink_to_fit();
      g_backlog.head = 0;
      g_backlog.cv.notify_all();
    }
  }
}

// Queues what is left of a line (g_writer held).
void queue_rest(const iovec* v, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) g_backlog.bytes.append(static_cast<const char*>(v[i].iov_base), v[i].iov_len);
  if (!g_backlog.flusher_running) {
    g_backlog.flusher_running = true;
    std::thread(flusher).detach();
  }
  g_backlog.cv.notify_all();
}

}  // namespace

namespace {

// Lines shorter than this are joined into one buffer and go out with one
// send(); longer ones are gathered from their parts, without a copy.
constexpr std::size_t kJoinLimit = 16 * 1024;

bool has_line_break(std::string_view s) {
  return !s.empty() && (std::memchr(s.data(), '\n', s.size()) || std::memchr(s.data(), '\r', s.size()));
}

void drop_line() { debug_log("launcher: dropped a wire line with a raw line break\n"); }

// Sends the line in v[0..count) whole, or queues what the socket cannot
// take yet (g_writer held).
void send_locked(int fd, iovec* v, std::size_t count) {
  if (!backlog_empty()) {
    queue_rest(v, count);
    return;
  }
  std::size_t first = 0;
  while (first < count) {
    ssize_t w;
    if (count - first == 1) {
      w = ::send(fd, v[first].iov_base, v[first].iov_len, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      msghdr msg{};
      msg.msg_iov = v + first;
      msg.msg_iovlen = count - first;
      w = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) queue_rest(v + first, count - first);
      return;  // otherwise the backend is gone and the line with it
    }
    auto left = static_cast<std::size_t>(w);
    while (first < count && left >= v[first].iov_len) {
      left -= v[first].iov_len;
      ++first;
    }
    if (first < count) {
      v[first].iov_base = static_cast<char*>(v[first].iov_base) + left;
      v[first].iov_len -= left;
    }
  }
}

// The lines the batching thread (the UI thread) wrote in this turn of its
// loop, sent together when the turn ends (flush_batched_events); under
// g_writer. A line from any other thread sends them first, so the order
// of lines on the wire is the order they were written in.
std::string g_batch;
std::atomic<bool> g_batching{false};
std::thread::id g_batching_thread;  // written before g_batching is set

void send_batch_locked(int fd) {
  if (g_batch.empty()) return;
  iovec v{g_batch.data(), g_batch.size()};
  send_locked(fd, &v, 1);
  if (g_batch.capacity() > kJoinLimit * 16) std::string().swap(g_batch);
  else g_batch.clear();
}

void send_whole(iovec* v, std::size_t count, std::size_t bytes) {
  std::lock_guard lock(g_writer);
  int fd = backend_fd();
  if (fd < 0) return;
  if (bytes < kJoinLimit && g_batching.load(std::memory_order_acquire) &&
      std::this_thread::get_id() == g_batching_thread) {
    for (std::size_t i = 0; i < count; ++i) g_batch.append(static_cast<const char*>(v[i].iov_base), v[i].iov_len);
    return;
  }
  send_batch_locked(fd);
  send_locked(fd, v, count);
}

}  // namespace

void send_event(std::initializer_list<std::string_view> parts) {
  std::size_t total = 0;
  for (std::string_view p : parts) total += p.size();
  if (total < kJoinLimit) {
    // The usual event: one copy into a buffer, one scan for line breaks,
    // one system call.
    char buf[kJoinLimit];
    char* out = buf;
    for (std::string_view p : parts) {
      if (!p.empty()) std::memcpy(out, p.data(), p.size());
      out += p.size();
    }
    if (has_line_break({buf, total})) return drop_line();
    *out = '\n';
    iovec v{buf, total + 1};
    return send_whole(&v, 1, total + 1);
  }
  for (std::string_view p : parts) {
    if (has_line_break(p)) return drop_line();
  }
  // A long line: its parts and the line feed gathered into one sendmsg.
  iovec iov[8];
  std::vector<iovec> big;
  iovec* v = iov;
  std::size_t count = parts.size() + 1;
  if (count > 8) {
    big.resize(count);
    v = big.data();
  }
  std::size_t i = 0;
  for (std::string_view p : parts) v[i++] = {const_cast<char*>(p.data()), p.size()};
  static char lf = '\n';
  v[i] = {&lf, 1};
  send_whole(v, count, total + 1);
}

void batch_events_of_this_thread(bool on) {
  std::lock_guard lock(g_writer);
  if (int fd = backend_fd(); !on && fd >= 0) send_batch_locked(fd);
  g_batching_thread = std::this_thread::get_id();
  g_batching.store(on, std::memory_order_release);
}

void flush_batched_events() {
  std::lock_guard lock(g_writer);
  if (int fd = backend_fd(); fd >= 0) send_batch_locked(fd);
}

bool drain_events(int timeout_ms) {
  flush_batched_events();
  std::unique_lock lock(g_writer);
  return g_backlog.cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return backlog_empty(); });
}

bool same_user_peer(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.pid != 0 && cred.uid == ::getuid();
}

void pipelock(std::string_view path_view) {
  std::string path(path_view);
  auto fail = [&](int err) { std::fprintf(stderr, "launcher: PIPELOCK %s failed (%lu)\n", path.c_str(), static_cast<unsigned long>(err)); };
  // Check and change the same inode: open the path itself (not a symlink's
  // target) and chmod through the descriptor's /proc entry.
  UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return fail(errno);
  if (!S_ISSOCK(st.st_mode)) return fail(ENOTSOCK);
  if (st.st_uid != ::getuid()) return fail(EACCES);
  std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
  if (::chmod(proc.c_str(), 0600) != 0) fail(errno);
}

}  // namespace velmor
