// Desktop services for end-to-end tests that must not disturb the shared
// test session: a private D-Bus bus of their own, and velmor-test-desktop
// (tests/services/test_desktop.cpp) speaking the settings portal and logind
// on such buses.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

// A child process with pipes to its standard input and output; its
// standard error is dropped unless `keep_stderr` (services chatter there).
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {},
        bool keep_stderr = false) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (!keep_stderr) {
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 2);
      }
      for (auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of output, without its line feed; empty on time-out or
  // at the end.
  std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buf_.append(chunk, n);
    }
  }
  bool signal(int sig) { return pid_ > 0 && ::kill(pid_, sig) == 0; }
  bool write_line(const std::string& line) {
    std::string s = line + "\n";
    return ::write(in_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buf_;
};

// A private message bus; its address goes to the launcher as its session or
// system bus.
class PrivateBus {
 public:
  PrivateBus() : daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}) {
    address_ = daemon_.read_line();
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not report its address");
  }
  const std::string& address() const { return address_; }

 private:
  Child daemon_;
  std::string address_;
};

// velmor-test-desktop, ready once its names are owned. `portal_bus`: the
// bus for the settings portal (empty: none); `logind_bus`: the one for
// logind (empty: none).
class TestDesktop {
 public:
  TestDesktop(const std::string& portal_bus, const std::string& logind_bus, unsigned scheme = 0)
      : child_(args(portal_bus, logind_bus, scheme), env(portal_bus), true) {
    if (child_.read_line() != "ready") throw std::runtime_error("velmor-test-desktop did not start");
  }
  // Runs one command (see test_desktop.cpp); true when it answered "ok".
  bool run(const std::string& command) { return child_.write_line(command) && child_.read_line() == "ok"; }

 private:
  static std::vector<std::string> args(const std::string& portal_bus, const std::string& logind_bus, unsigned scheme) {
    std::vector<std::string> a = {VELMOR_TEST_DESKTOP_PATH};
    if (!portal_bus.empty()) a.insert(a.end(), {"--portal", "--scheme", std::to_string(scheme)});
    if (!logind_bus.empty()) a.insert(a.end(), {"--logind", logind_bus});
    return a;
  }
  static std::vector<std::pair<std::string, std::string>> env(const std::string& portal_bus) {
    if (portal_bus.empty()) return {};
    return {{"DBUS_SESSION_BUS_ADDRESS", portal_bus}};
  }
  Child child_;
};

}  // namespace e2e
