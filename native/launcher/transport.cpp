#include "launcher/transport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/env_os.h"
#include "launcher/settings.h"
#include "launcher/transport_os.h"

namespace velmor {

namespace {

std::atomic<int> g_fd{-1};
std::mutex g_writer;

}  // namespace

void set_backend_fd(int fd) { g_fd.store(fd); }
int backend_fd() { return g_fd.load(); }

void greet() {
  auto token = env_limited("VELMOR_PIPE_TOKEN", 127);
  if (token) {
    std::string line = "HELLO " + *token + "\n";
    int fd = backend_fd();
    if (fd >= 0) write_all(fd, line.data(), line.size());
  }
  os::unset_env("VELMOR_PIPE_TOKEN");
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
    const os::Chunk rest{g_backlog.bytes.data() + g_backlog.head, g_backlog.bytes.size() - g_backlog.head};
    const std::ptrdiff_t w = fd < 0 ? os::kGone : os::send_now(fd, &rest, 1);
    if (w > 0) {
      g_backlog.head += static_cast<std::size_t>(w);
    } else if (w == os::kWouldBlock) {
      lock.unlock();
      os::wait_writable(fd, 1000);
      lock.lock();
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
void queue_rest(const os::Chunk* v, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) g_backlog.bytes.append(v[i].data, v[i].size);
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
void send_locked(int fd, os::Chunk* v, std::size_t count) {
  if (!backlog_empty()) {
    queue_rest(v, count);
    return;
  }
  std::size_t first = 0;
  while (first < count) {
    const std::ptrdiff_t w = os::send_now(fd, v + first, count - first);
    if (w < 0) {
      if (w == os::kWouldBlock) queue_rest(v + first, count - first);
      return;  // otherwise the backend is gone and the line with it
    }
    auto left = static_cast<std::size_t>(w);
    while (first < count && left >= v[first].size) {
      left -= v[first].size;
      ++first;
    }
    if (first < count) {
      v[first].data += left;
      v[first].size -= left;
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
  os::Chunk v{g_batch.data(), g_batch.size()};
  send_locked(fd, &v, 1);
  if (g_batch.capacity() > kJoinLimit * 16) std::string().swap(g_batch);
  else g_batch.clear();
}

void send_whole(os::Chunk* v, std::size_t count, std::size_t bytes) {
  std::lock_guard lock(g_writer);
  int fd = backend_fd();
  if (fd < 0) return;
  if (bytes < kJoinLimit && g_batching.load(std::memory_order_acquire) &&
      std::this_thread::get_id() == g_batching_thread) {
    for (std::size_t i = 0; i < count; ++i) g_batch.append(v[i].data, v[i].size);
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
    os::Chunk v{buf, total + 1};
    return send_whole(&v, 1, total + 1);
  }
  for (std::string_view p : parts) {
    if (has_line_break(p)) return drop_line();
  }
  // A long line: its parts and the line feed gathered into one send.
  os::Chunk iov[8];
  std::vector<os::Chunk> big;
  os::Chunk* v = iov;
  std::size_t count = parts.size() + 1;
  if (count > 8) {
    big.resize(count);
    v = big.data();
  }
  std::size_t i = 0;
  for (std::string_view p : parts) v[i++] = {p.data(), p.size()};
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

}  // namespace velmor
