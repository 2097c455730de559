/*
 * Makes a private folder with a listening socket, forks and execs the launcher, then trades lines
 * with it over one connection. The constructor does the setup; the connection is accepted by the
 * first send or read that needs it. Incoming bytes collect in one buffer, filled by reads and also
 * by sends that have to wait, and are cut into lines afterwards. The child's exit code is kept
 * once it is reaped. Destruction closes the connection first, then waits for the child or kills
 * it, and removes the folder last.
 */
#include "velmor/peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velmor::peer {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kReadChunk = 256 * 1024;
// Compact the receive buffer once this much of it has been consumed.
constexpr std::size_t kCompactAt = 1024 * 1024;
constexpr milliseconds kSendConnectWait{10000};
constexpr milliseconds kSendStallLimit{60000};
constexpr milliseconds kDestructorGrace{1000};

std::string errno_text(int err) { return std::strerror(err); }

[[noreturn]] void fail(const std::string& what, int err) {
  throw StartError(what + ": " + errno_text(err));
}

// Milliseconds left until `deadline`, clamped to what poll() takes.
int ms_left(Clock::time_point deadline) {
  // The cast drops fractions, so with less than a millisecond left this is already 0.
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000 ? 1'000'000 : static_cast<int>(left);
}

Clock::time_point deadline_after(milliseconds timeout) {
  // Guard against overflow for "forever"-style time-outs.
  if (timeout > std::chrono::hours(24 * 365)) timeout = std::chrono::hours(24 * 365);
  return Clock::now() + timeout;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A child ended by SIGKILL, signal 9, gives 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A folder for the socket whose path fits into sun_path.
std::string temp_base() {
  // One byte stays free for the closing NUL. Linux has 108 bytes in sun_path, so 107 are usable;
  // the 24 characters added below leave 83 for the base, and a longer TMPDIR is replaced by /tmp.
  constexpr std::size_t kMax = sizeof(sockaddr_un{}.sun_path) - 1;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp) ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.size() + std::strlen("/velmor-peer-XXXXXX/sock") > kMax) base = "/tmp";
  return base;
}

std::string env_name(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  return eq ? std::string(entry, eq) : std::string(entry);
}

// The bytes received and not yet handed out. Its storage only grows (and
// is zero-filled only then), so a read does not clear the space it is
// about to fill.
class RecvBuffer {
 public:
  // Room for n more bytes after the held ones.
  char* space(std::size_t n) {
    // Storage at least doubles when it grows, so repeated reads cause few copies. Growing can move
    // the bytes, which ends pointers taken earlier from data() or space().
    if (store_.size() < len_ + n) store_.resize(std::max(len_ + n, store_.size() * 2));
    return store_.data() + len_;
  }
  // The first n bytes of space() now hold data.
  void commit(std::size_t n) { len_ += n; }
  void drop_front(std::size_t n) {
    // The two ranges can overlap, hence memmove. n must not exceed size().
    std::memmove(store_.data(), store_.data() + n, len_ - n);
    len_ -= n;
  }
  void clear() { len_ = 0; }
  const char* data() const { return store_.data(); }
  std::size_t size() const { return len_; }

 private:
  std::vector<char> store_;
  std::size_t len_ = 0;
};

}  // namespace

struct Backend::Impl {
  LaunchOptions opts;
  std::string dir;
  std::string sock_path;
  std::string stderr_path;
  int listen_fd = -1;
  int conn_fd = -1;
  bool closed = false;  // close_socket() was called
  // Set at the end of the stream, on a read error and by close_socket(). Nothing more is read from
  // the connection after that.
  bool eof = false;
  pid_t pid = -1;
  // Set once the child has been reaped. From then on the system may give its pid to another
  // process, so code that waits or signals checks this first.
  std::optional<int> exit_code;

  // Received bytes; [start, size) not yet returned; no line feed in
  // [start, scan).
  RecvBuffer buf;
  std::size_t start = 0;
  std::size_t scan = 0;

  std::vector<std::string> history;
  bool keep_history = true;
  CallHandler call_handler;

  // opts is declared before keep_history and so is initialized first; reading opts.keep_history
  // here is valid for that reason.
  explicit Impl(LaunchOptions o) : opts(std::move(o)), keep_history(opts.keep_history) {}

  ~Impl() {
    // Has to be read before close_fd(), which sets conn_fd to -1.
    const bool was_connected = conn_fd >= 0;
    close_fd(conn_fd);
    close_fd(listen_fd);
    if (pid > 0 && !exit_code) {
      // A connected launcher ends by itself at the end of the stream; give
      // it a moment so it shuts down cleanly, then stop it hard.
      if (!was_connected || !reap(kDestructorGrace)) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }

  // Kept apart from the constructor: if a step here throws, the Impl already exists, and its
  // destructor closes the sockets and removes the folder.
  void start_up() {
    std::string tmpl = temp_base() + "/velmor-peer-XXXXXX";
    if (!::mkdtemp(tmpl.data())) fail("velmor-peer: cannot create a folder in " + temp_base(), errno);
    // Stored right away, so that a failure in a later step still gets the folder removed.
    dir = tmpl;
    ::chmod(dir.c_str(), 0700);
    sock_path = dir + "/sock";
    stderr_path = dir + "/stderr";

    // The socket listens before the child starts, so the launcher can connect at once, even before
    // accept() is called.
    if (opts.create_socket) listen_on_socket();

    std::string launcher = opts.launcher;
    if (launcher.empty()) {
      const char* env = std::getenv("VELMOR_LAUNCHER");
      if (env) launcher = env;
    }
    if (launcher.empty())
      throw StartError("velmor-peer: no launcher given (LaunchOptions::launcher or VELMOR_LAUNCHER)");
    opts.launcher = launcher;
    spawn();
  }

  void listen_on_socket() {
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) fail("velmor-peer: socket", errno);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its NUL fit because temp_base() chose the folder by that length.
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
      fail("velmor-peer: bind " + sock_path, errno);
    if (::listen(listen_fd, 4) < 0) fail("velmor-peer: listen " + sock_path, errno);
  }

  void spawn() {
    // Everything the child needs is built before fork(): after it, only
    // async-signal-safe calls until exec.
    std::vector<std::string> args{opts.launcher, opts.page, sock_path};
    args.insert(args.end(), opts.extra_args.begin(), opts.extra_args.end());

    // Names that are about to be set are also removed from the inherited environment, so the child
    // does not see an old value beside the new one. A name in both unset_env and env ends up set.
    std::vector<std::string> removed = opts.unset_env;
    for (const auto& [name, value] : opts.env) removed.push_back(name);
    if (!opts.token.empty()) removed.emplace_back("VELMOR_PIPE_TOKEN");
    std::vector<std::string> envs;
    for (char** e = environ; e && *e; ++e) {
      if (std::find(removed.begin(), removed.end(), env_name(*e)) == removed.end()) envs.emplace_back(*e);
    }
    for (const auto& [name, value] : opts.env) envs.push_back(name + "=" + value);
    if (!opts.token.empty()) envs.push_back("VELMOR_PIPE_TOKEN=" + opts.token);

    // These arrays point into the strings of args and envs, which must not change or go away
    // before execve().
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull < 0) fail("velmor-peer: /dev/null", errno);
    int errfd = -1;
    if (opts.capture_stderr) {
      errfd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (errfd < 0) {
        int err = errno;
        ::close(devnull);
        fail("velmor-peer: " + stderr_path, err);
      }
    }
    // Tells a failed exec from a successful one. Success closes the child's write end through
    // close-on-exec and the parent reads 0 bytes; failure sends the errno value through the pipe.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) < 0) {
      int err = errno;
      ::close(devnull);
      if (errfd >= 0) ::close(errfd);
      fail("velmor-peer: pipe", err);
    }

    pid_t child = ::fork();
    if (child == 0) {
      ::dup2(devnull, 0);
      if (errfd >= 0) ::dup2(errfd, 2);
      // Ignored signals survive exec; the launcher starts with defaults.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    // Saved at once, since the close calls below may change errno. The parent's copy of the write
    // end must also be closed before the read, or the read would never see the end of the pipe.
    int fork_err = errno;
    ::close(report[1]);
    ::close(devnull);
    if (errfd >= 0) ::close(errfd);
    if (child < 0) {
      ::close(report[0]);
      fail("velmor-peer: fork", fork_err);
    }
    pid = child;

    int exec_err = 0;
    ssize_t n;
    while ((n = ::read(report[0], &exec_err, sizeof exec_err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof exec_err)) {
      // The child is about to exit with 127. Reaping it here leaves no zombie and sets exit_code,
      // so the destructor does not signal it.
      reap(milliseconds(-1));
      fail("velmor-peer: cannot start the launcher " + opts.launcher, exec_err);
    }
  }

  // Waits for the child; a negative time-out waits without limit.
  bool reap(milliseconds timeout) {
    // The code is remembered because a child can be reaped only once; later calls answer from
    // here.
    if (exit_code) return true;
    if (pid <= 0) return false;
    int status = 0;
    if (timeout.count() < 0) {
      pid_t r;
      while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (r == pid) exit_code = decode_status(status);
      return exit_code.has_value();
    }
    auto deadline = deadline_after(timeout);
    // Polls with naps of 1, 2, 4, 8 and then 10 ms, so a quick exit is noticed fast and a long
    // wait costs little.
    milliseconds nap{1};
    for (;;) {
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        exit_code = decode_status(status);
        return true;
      }
      if (r < 0 && errno != EINTR) return false;  // reaped elsewhere
      if (Clock::now() >= deadline) return false;
      // ms_left() gives 0 in the last fraction of a millisecond; the minimum of 1 keeps the loop
      // from spinning then.
      std::this_thread::sleep_for(std::min(nap, milliseconds(std::max(ms_left(deadline), 1))));
      nap = std::min(nap * 2, milliseconds(10));
    }
  }

  // Does not wait, but reaps a child that has ended, so this call can set exit_code.
  bool running() {
    if (exit_code || pid <= 0) return false;
    return !reap(milliseconds(0));
  }

  bool accept(milliseconds timeout) {
    if (conn_fd >= 0) return true;
    if (listen_fd < 0 || closed) return false;
    auto deadline = deadline_after(timeout);
    for (;;) {
      // Short slices so a launcher that died before connecting is noticed.
      pollfd p{listen_fd, POLLIN, 0};
      int r = ::poll(&p, 1, std::min(ms_left(deadline), 20));
      if (r > 0) {
        // Non-blocking, because send_bytes() relies on EAGAIN to learn that the launcher is not
        // reading and that it should drain events.
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
          ucred cred{};
          socklen_t len = sizeof cred;
          if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid()) {
            conn_fd = fd;
            return true;
          }
          ::close(fd);  // not our user: keep waiting for the launcher
        }
      } else if (r == 0) {
        if (!running()) {
          // It may have connected just before exiting.
          pollfd q{listen_fd, POLLIN, 0};
          if (::poll(&q, 1, 0) <= 0) return false;
          // The next round's poll finds the pending connection ready and accepts it, even if the
          // deadline has just passed.
          continue;
        }
      } else if (errno != EINTR) {
        return false;
      }
      if (Clock::now() >= deadline) return false;
    }
  }

  // Reads what is there, waiting at most `wait_ms`. True when bytes came.
  bool read_some(int wait_ms) {
    if (conn_fd < 0 || eof) return false;
    pollfd p{conn_fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait_ms);
    if (r < 0) return false;
    if (r == 0) return false;
    ssize_t n = ::read(conn_fd, buf.space(kReadChunk), kReadChunk);
    int err = errno;
    if (n > 0) buf.commit(static_cast<std::size_t>(n));
    if (n > 0) return true;
    // Zero bytes mean the launcher closed its end, and other errors count as the end too. The
    // three excluded errors only mean that nothing could be read this time.
    if (n == 0 || (err != EAGAIN && err != EWOULDBLOCK && err != EINTR)) eof = true;
    return false;
  }

  std::optional<std::string> take_line() {
    // Bytes before scan are known to hold no line feed, so a long line that arrives in pieces is
    // not searched again from its start.
    std::size_t from = std::max(scan, start);
    const char* base = buf.data();
    const void* lf = from < buf.size() ? std::memchr(base + from, '\n', buf.size() - from) : nullptr;
    if (!lf) {
      scan = buf.size();
      return std::nullopt;
    }
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
    // The line is copied out before the buffer is compacted below, which would overwrite these
    // bytes.
    std::string line(base + start, at - start);
    start = at + 1;
    scan = start;
    if (start == buf.size()) {
      buf.clear();
      start = scan = 0;
    } else if (start >= kCompactAt && start * 2 >= buf.size()) {
      // At least half of the buffer is used up here, so the bytes moved are never more than the
      // bytes dropped. With 1 MiB consumed of 1.5 MiB, half a MiB moves; with 1 MiB of 3 MiB,
      // compaction waits.
      buf.drop_front(start);
      scan -= start;
      start = 0;
    }
    return line;
  }

  bool send_bytes(std::string_view bytes) {
    if (conn_fd < 0 && !accept(kSendConnectWait)) return false;
    std::size_t off = 0;
    // The limit counts time without progress, not the whole send: each accepted piece starts it
    // again.
    auto stall_deadline = deadline_after(kSendStallLimit);
    while (off < bytes.size()) {
      // MSG_NOSIGNAL turns a closed connection into an EPIPE error; otherwise SIGPIPE could end
      // this process.
      ssize_t n = ::send(conn_fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
        stall_deadline = deadline_after(kSendStallLimit);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // The launcher is not reading. Keep draining its events meanwhile:
      // it may be blocked writing to us.
      pollfd p{conn_fd, static_cast<short>(POLLOUT | (eof ? 0 : POLLIN)), 0};
      // After the end of the stream POLLIN is left out, since the socket would then be readable at
      // every poll and the loop would spin.
      int r = ::poll(&p, 1, ms_left(stall_deadline));
      if (r < 0 && errno != EINTR) return false;
      if (r == 0 && Clock::now() >= stall_deadline) return false;
      // Only stores the bytes; next_event() cuts them into lines later, so no call handler runs
      // from inside a send.
      if (r > 0 && (p.revents & POLLIN)) read_some(0);
    }
    return true;
  }

  void answer_call(const std::string& line) {
    if (!call_handler || line.rfind("CALL ", 0) != 0) return;
    std::string_view rest(line);
    rest.remove_prefix(5);
    // "CALL 7 [1]" gives id "7" and params "[1]". Without a second space the whole rest is the id
    // and params is empty.
    std::size_t sp = rest.find(' ');
    std::string_view id = rest.substr(0, sp);
    std::string_view params = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
    auto reply = call_handler(id, params);
    if (!reply) return;
    std::string ret = "RET ";
    ret.append(id);
    ret += ' ';
    ret += std::to_string(reply->first);
    ret += ' ';
    ret += reply->second;
    ret += '\n';
    // This send may read more events into the buffer. id and params stay valid, because they point
    // into the caller's copy of the line.
    send_bytes(ret);
  }

  std::optional<std::string> next_event(milliseconds timeout) {
    // Taken before accept(), so time spent connecting counts against the same time-out.
    auto deadline = deadline_after(timeout);
    if (conn_fd < 0) {
      if (closed || !accept(timeout)) return std::nullopt;
    }
    for (;;) {
      // Buffered lines come before the end-of-stream check, so lines received before the launcher
      // closed are still returned. A last piece without a line feed is not.
      if (auto line = take_line()) {
        answer_call(*line);
        if (keep_history) history.push_back(*line);
        return line;
      }
      if (eof) return std::nullopt;
      // The deadline counts only when a read brings nothing. With a time-out of 0, bytes already
      // waiting are therefore still read until a line is complete or none are left.
      if (!read_some(ms_left(deadline)) && Clock::now() >= deadline) {
        // One last look: bytes may have come in the final poll.
        if (auto line = take_line()) {
          answer_call(*line);
          if (keep_history) history.push_back(*line);
          return line;
        }
        return std::nullopt;
      }
    }
  }
};

Backend::Backend(LaunchOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->start_up();
}

// Defined here and not in the header, because destroying the unique_ptr needs the complete Impl.
Backend::~Backend() = default;
// Leaves the source without an Impl, so it may only be destroyed or assigned to afterwards.
Backend::Backend(Backend&&) noexcept = default;
Backend& Backend::operator=(Backend&&) noexcept = default;

bool Backend::accept(std::chrono::milliseconds timeout) { return impl_->accept(timeout); }

bool Backend::connected() const { return impl_->conn_fd >= 0; }

bool Backend::send(std::string_view line) {
  std::string out;
  // Line and line feed go out from one string, so the send has a single stall limit and a single
  // result.
  out.reserve(line.size() + 1);
  out.append(line);
  out += '\n';
  return impl_->send_bytes(out);
}

bool Backend::send_raw(std::string_view bytes) { return impl_->send_bytes(bytes); }

std::optional<std::string> Backend::next_event(std::chrono::milliseconds timeout) {
  return impl_->next_event(timeout);
}

std::optional<std::string> Backend::wait_for(std::string_view prefix, std::chrono::milliseconds timeout) {
  // A line shorter than the prefix does not match, and an empty prefix matches any line.
  return wait_for([prefix](std::string_view line) { return line.substr(0, prefix.size()) == prefix; },
                  timeout);
}

std::optional<std::string> Backend::wait_for(const std::function<bool(std::string_view)>& pred,
                                             std::chrono::milliseconds timeout) {
  auto deadline = deadline_after(timeout);
  for (;;) {
    // Each round gets only the time still left, so skipped lines do not extend the wait.
    auto line = impl_->next_event(milliseconds(ms_left(deadline)));
    if (!line) return std::nullopt;
    if (pred(*line)) return line;
  }
}

const std::vector<std::string>& Backend::history() const { return impl_->history; }

void Backend::on_call(CallHandler handler) { impl_->call_handler = std::move(handler); }

bool Backend::at_eof() const { return impl_->eof; }

// Final for this Backend: later sends fail, and next_event() returns nullopt at once, even with
// lines still buffered.
void Backend::close_socket() {
  close_fd(impl_->conn_fd);
  close_fd(impl_->listen_fd);
  impl_->closed = true;
  impl_->eof = true;
}

std::optional<int> Backend::wait_exit(std::chrono::milliseconds timeout) {
  if (impl_->reap(timeout)) return impl_->exit_code;
  return std::nullopt;
}

void Backend::kill() {
  if (impl_->pid <= 0 || impl_->exit_code) return;
  // Checks once more before signalling, and so reaps a child that ended by itself and keeps its
  // real exit code.
  if (!impl_->running()) return;
  ::kill(impl_->pid, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait has no time limit.
  impl_->reap(milliseconds(-1));
}

pid_t Backend::pid() const { return impl_->pid; }

const std::string& Backend::socket_path() const { return impl_->sock_path; }

const std::string& Backend::dir() const { return impl_->dir; }

std::string Backend::stderr_text() const {
  if (!impl_->opts.capture_stderr) return {};
  std::ifstream in(impl_->stderr_path, std::ios::binary);
  std::ostringstream out;
  // A missing or empty file only sets the stream's fail state, and the result is an empty string.
  out << in.rdbuf();
  return out.str();
}

int Backend::poll_fd() const {
  // The descriptor changes once the launcher is accepted, so a poll loop has to ask again after
  // each call that may connect.
  if (impl_->conn_fd >= 0) return impl_->conn_fd;
  return impl_->closed ? -1 : impl_->listen_fd;
}

}  // namespace velmor::peer
