// The hand-off and process modes on POSIX. A hand-off is one line written
// to the socket of a running instance, after checking that the instance
// runs as our user; the process modes fork and exec with the process group
// or session each mode needs.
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

#include "launcher/handoff_os.h"
#include "launcher/transport.h"
#include "launcher/transport_posix.h"
#include "launcher/unique_fd.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)  // kernel 5.11
#endif

namespace velmor {

namespace {

constexpr int kCannotRun = 127;

bool set_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

namespace os {

Delivery deliver_line(std::string_view path, std::string_view line) {
  sockaddr_un addr;
  if (!unix_address(path, addr)) return Delivery::nothing_there;
  for (int attempt = 1;; ++attempt) {
    // Non-blocking, so a listener whose queue is full reads as busy instead
    // of holding us for as long as it does not accept.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return Delivery::nothing_there;
    int rc;
    do rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      if (!same_user_peer(fd.get())) return Delivery::refused;
      if (!set_blocking(fd.get())) return Delivery::nothing_there;
      return write_all(fd.get(), line.data(), line.size()) ? Delivery::delivered : Delivery::nothing_there;
    }
    const int err = errno;
    if (err == EAGAIN && attempt < 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    return err == EACCES || err == EPERM ? Delivery::refused : Delivery::nothing_there;
  }
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> current_folder() {
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
  return std::string(cwd);
}

}  // namespace os

namespace {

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

}  // namespace

namespace os {

bool start_detached(const std::string& path, const std::vector<std::string>& argv, const char* workdir,
                    bool new_session, bool search_path) {
  ChildOptions o;
  o.new_session = new_session;
  o.workdir = workdir;
  o.search_path = search_path;
  o.inherit = false;
  return start_child(argv, path.c_str(), o) >= 0;
}

int run_tied(const std::vector<std::string>& argv) {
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

}  // namespace os

}  // namespace velmor
