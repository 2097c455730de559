// Hand-off and process modes. A hand-off is one line written to the socket
// of a running instance, after checking that the instance runs as our user;
// the process modes fork and exec with the process group or session each
// mode needs.
//
// Pure POSIX: no GTK, GLib or X11 here.
#include "launcher/handoff.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launcher/text.h"
#include "launcher/transport.h"
#include "launcher/unique_fd.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)  // kernel 5.11
#endif

namespace velmor {

namespace {

constexpr int kDelivered = 0;
constexpr int kNotDelivered = 1;
constexpr int kRefused = 2;
constexpr int kCannotRun = 127;


bool set_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Writes `line` to the instance listening at `path`: 0 delivered,
// 1 nothing there (or the write failed), 2 refused.
int send_line(std::string_view path, std::string_view line) {
  sockaddr_un addr;
  if (!unix_address(path, addr)) return kNotDelivered;
  for (int attempt = 1;; ++attempt) {
    // Non-blocking, so a listener whose queue is full reads as busy instead
    // of holding us for as long as it does not accept.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return kNotDelivered;
    int rc;
    do rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      if (!same_user_peer(fd.get())) return kRefused;
      if (!set_blocking(fd.get())) return kNotDelivered;
      return write_all(fd.get(), line.data(), line.size()) ? kDelivered : kNotDelivered;
    }
    const int err = errno;
    if (err == EAGAIN && attempt < 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    return err == EACCES || err == EPERM ? kRefused : kNotDelivered;
  }
}

std::string with_line_feed(std::string s) {
  s.push_back('\n');
  return s;
}

std::string open_payload(std::string_view target) {
  if (target.empty()) return R"({"activate":true})";
  struct stat st {};
  const bool exists = ::lstat(std::string(target).c_str(), &st) == 0;
  if (target.find("://") != std::string_view::npos && !exists) return "{\"url\":" + json_quoted(target) + "}";
  return "{\"paths\":[" + json_quoted(target) + "]}";
}

struct ChildOptions {
  bool new_session = false;      // else a new process group
  const char* workdir = nullptr;
  bool search_path = true;       // execvp rather than execv
  bool inherit = true;            // else only terminals, as standard streams
  bool die_with_parent = false;
  bool take_terminal = false;    // make its group the terminal's foreground
  const sigset_t* mask = nullptr;
};

void ignore_ttou_and_set_foreground(pid_t group) {
  struct sigaction ign {}, old {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGTTOU, &ign, &old);
  ::tcsetpgrp(STDIN_FILENO, group);
  ::sigaction(SIGTTOU, &old, nullptr);
}

// Nothing of ours reaches the child but a terminal: a standard stream that
// is a pipe or a file becomes /dev/null, so that whoever reads our output
// sees its end when we exit, not when the child does.
void keep_only_terminals(int null_fd) {
  for (int fd = 0; fd <= 2; ++fd)
    if (!::isatty(fd)) ::dup2(null_fd, fd);
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long max = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// Starts `file` with `args`; its pid, or -1 when it could not be started (a
// failed exec included: the child reports its errno through a close-on-exec
// pipe).
pid_t start_child(const std::vector<std::string>& args, const char* file, const ChildOptions& o) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return -1;
  UniqueFd status_read(status_pipe[0]);
  UniqueFd status_write(status_pipe[1]);
  UniqueFd null_fd(o.inherit ? -1 : ::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!o.inherit && null_fd.get() < 0) return -1;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    if (o.new_session) ::setsid();
    else ::setpgid(0, 0);
    if (o.take_terminal) ignore_ttou_and_set_foreground(::getpid());
    if (o.die_with_parent && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)) ::_exit(kCannotRun);
    if (!o.inherit) keep_only_terminals(null_fd.get());
    if (o.mask) ::sigprocmask(SIG_SETMASK, o.mask, nullptr);
    if (!o.workdir || ::chdir(o.workdir) == 0) {
      if (o.search_path) ::execvp(file, argv.data());
      else ::execv(file, argv.data());
    }
    const int err = errno;
    [[maybe_unused]] ssize_t n = ::write(status_pipe[1], &err, sizeof err);
    ::_exit(kCannotRun);
  }
  status_write.reset();
  // The child does the same; whichever runs first wins, so exec never
  // happens outside the new group.
  if (!o.new_session) ::setpgid(pid, pid);
  if (o.take_terminal) ignore_ttou_and_set_foreground(pid);
  int err = 0;
  ssize_t n;
  do n = ::read(status_read.get(), &err, sizeof err);
  while (n < 0 && errno == EINTR);
  if (n != 0) {
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// Ends the child's process group when the launcher dies without ending it
// itself (SIGKILL, a crash). The parent-death signal reaches the child alone,
// not what it left running in its group; the kernel has nothing that ties a
// whole group to our life, so a small process does. It holds the read end of
// a pipe whose only writer is the launcher, learns the group from it, and
// takes the end of the pipe without a farewell byte as the launcher's death.
class GroupWatchdog {
 public:
  GroupWatchdog() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    UniqueFd read_end(p[0]);
    UniqueFd write_end(p[1]);
    pid_ = ::fork();
    if (pid_ == 0) watch(read_end.get(), write_end.get());
    if (pid_ > 0) to_watchdog_ = std::move(write_end);
  }
  GroupWatchdog(const GroupWatchdog&) = delete;
  GroupWatchdog& operator=(const GroupWatchdog&) = delete;
  // The launcher ends in good order: it has ended the group itself.
  ~GroupWatchdog() {
    if (!to_watchdog_) return;
    const char bye = 0;
    [[maybe_unused]] ssize_t n = ::write(to_watchdog_.get(), &bye, 1);
    to_watchdog_.reset();
    ::waitpid(pid_, nullptr, 0);
  }

  void guard(pid_t group) {
    if (to_watchdog_) [[maybe_unused]] ssize_t n = ::write(to_watchdog_.get(), &group, sizeof group);
  }

 private:
  // The watchdog itself; never returns. Its own session, so that a signal
  // aimed at the launcher's group or terminal does not take it along, and
  // nothing of the launcher's held open but its end of the pipe.
  [[noreturn]] static void watch(int read_end, int write_end) {
    ::setsid();
    ::close(write_end);
    constexpr int kPipe = 3;
    if (read_end != kPipe) ::dup2(read_end, kPipe);
    for (int fd = 0; fd < kPipe; ++fd) ::close(fd);
    if (::close_range(kPipe + 1, ~0U, 0) != 0)
      for (int fd = kPipe + 1; fd < 65536; ++fd) ::close(fd);
    pid_t group = 0;
    if (read_fully(kPipe, &group, sizeof group) && group > 0) {
      char bye;
      if (!read_fully(kPipe, &bye, 1)) ::kill(-group, SIGKILL);
    }
    ::_exit(0);
  }

  static bool read_fully(int fd, void* data, std::size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
      const ssize_t r = ::read(fd, p, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }

  pid_t pid_ = -1;
  UniqueFd to_watchdog_;
};

std::vector<std::string> program_args(const std::vector<std::string_view>& args) {
  return std::vector<std::string>(args.begin() + 2, args.end());
}

}  // namespace

int run_handoff(const std::vector<std::string_view>& args) {
  if (args.size() != 4) return kNotDelivered;
  return send_line(args[2], with_line_feed(std::string(args[3])));
}

int run_open(const std::vector<std::string_view>& args) {
  if (args.size() < 4) return kNotDelivered;
  const std::string_view socket_path = args[2];
  const std::string exe(args[3]);
  const std::string line = with_line_feed(open_payload(args.size() > 4 ? args[4] : std::string_view{}));
  int result = send_line(socket_path, line);
  if (result != kNotDelivered) return result;

  // Nothing listens: start the application in its own folder and wait for
  // it to begin listening. The folder is the text before the last slash, so
  // a bare name has none and the start fails.
  const std::size_t slash = exe.rfind('/');
  const std::string dir = slash == std::string::npos ? exe : slash == 0 ? "/" : exe.substr(0, slash);
  std::string path = exe;
  if (!exe.empty() && exe[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return kNotDelivered;
    path = std::string(cwd) + "/" + exe;  // resolved before the child changes folder
  }
  ChildOptions o;
  o.workdir = dir.c_str();
  o.search_path = false;
  o.inherit = false;
  if (start_child({exe}, path.c_str(), o) < 0) return kNotDelivered;
  for (int i = 0; i < 100 && result == kNotDelivered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    result = send_line(socket_path, line);
  }
  return result;
}

int run_spawn(const std::vector<std::string_view>& args) {
  if (args.size() < 3) return kCannotRun;
  const std::vector<std::string> argv = program_args(args);
  ChildOptions o;
  o.new_session = true;
  o.inherit = false;
  return start_child(argv, argv[0].c_str(), o) < 0 ? 1 : 0;
}

int run_run(const std::vector<std::string_view>& args) {
  if (args.size() < 3) return kCannotRun;
  const std::vector<std::string> argv = program_args(args);

  // An inherited SIG_IGN for SIGCHLD would reap the child behind our back.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &dfl, nullptr);
  // Taken synchronously below: the three are passed on to the child's group.
  sigset_t waited, old;
  sigemptyset(&waited);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&waited, s);
  ::sigprocmask(SIG_BLOCK, &waited, &old);

  GroupWatchdog watchdog;
  ChildOptions o;
  o.die_with_parent = true;
  o.take_terminal = ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
  o.mask = &old;
  const pid_t pid = start_child(argv, argv[0].c_str(), o);
  if (pid < 0) {
    if (o.take_terminal) ignore_ttou_and_set_foreground(::getpgrp());
    return kCannotRun;
  }
  watchdog.guard(pid);

  int status = 0;
  const timespec poll_every{1, 0};  // a look at the child even without SIGCHLD
  for (;;) {
    const int sig = ::sigtimedwait(&waited, nullptr, &poll_every);
    if (sig > 0 && sig != SIGCHLD) {
      ::kill(-pid, sig);
      continue;
    }
    if (sig < 0 && errno != EAGAIN && errno != EINTR) {
      ::waitpid(pid, &status, 0);
      break;
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
  }
  // Whatever the child left running in its group ends with it.
  ::kill(-pid, SIGKILL);
  if (o.take_terminal) ignore_ttou_and_set_foreground(::getpgrp());
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace velmor
