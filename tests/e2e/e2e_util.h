// Helpers shared by the end-to-end tests.
#pragma once

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "session_kind.h"
#include "shell.h"
#include "velmor/peer.h"

namespace e2e {

using namespace std::chrono_literals;

// An empty page of the tests' own. (A page address that is not an http or
// https URL is a file, and a missing one shows nothing: no page library.)
inline const std::string kBlankPage = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/velm/blank.html";

// A private folder, removed with everything in it at the end of its scope.
struct TempDir {
  std::string path;
  explicit TempDir(const std::string& tag) : path("/tmp/velmor-" + tag + "-XXXXXX") {
    if (!::mkdtemp(path.data())) path.clear();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

inline velmor::peer::LaunchOptions launch(std::string page = kBlankPage) {
  velmor::peer::LaunchOptions o;
  o.launcher = VELMOR_LAUNCHER_PATH;
  o.page = std::move(page);
  return o;
}

struct Result {
  int code = -1;
  std::string err;
};

// Runs the launcher with `args` (after argument 0) and waits for it;
// standard error is captured. `user`: run as that user and group id.
inline Result run_launcher(const std::vector<std::string>& args, const std::vector<std::string>& unset = {},
                           std::optional<uid_t> user = std::nullopt) {
  char tmpl[] = "/tmp/velmor-e2e-XXXXXX";
  int errfd = mkstemp(tmpl);
  pid_t pid = fork();
  if (pid == 0) {
    for (auto& u : unset) unsetenv(u.c_str());
    dup2(errfd, 2);
    if (user && (setgid(*user) != 0 || setuid(*user) != 0)) _exit(125);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELMOR_LAUNCHER_PATH));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(126);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  char buf[4096];
  lseek(errfd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(errfd, buf, sizeof buf)) > 0) r.err.append(buf, n);
  close(errfd);
  unlink(tmpl);
  return r;
}

// Polls `done` until it holds, for up to `timeout`; true when it did. The
// tests wait for the state they need rather than for a stretch of time.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// For the checks that something does not happen: true when `happened`
// stayed false through the whole of `period` (checked every 20 ms). Only a
// stretch of time can show that; `period` is as long as the thing would
// take if it were to happen.
template <class F>
bool never_within(std::chrono::milliseconds period, F&& happened) {
  return !eventually(std::forward<F>(happened), period);
}

// True when the launcher sends no line matching `pred` (or starting with
// `prefix`) within `period`; the lines read meanwhile stay in history().
inline bool nothing_arrives_within(velmor::peer::Backend& b, std::chrono::milliseconds period,
                                   const std::function<bool(std::string_view)>& pred) {
  return !b.wait_for(pred, period);
}
inline bool nothing_arrives_within(velmor::peer::Backend& b, std::chrono::milliseconds period,
                                   std::string_view prefix) {
  return !b.wait_for(prefix, period);
}

// The visible X window titled `title`, or "" when there is none.
inline std::string visible_window(const std::string& title) {
  std::string ids = sh("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
  return ids.substr(0, ids.find('\n'));
}

// The same, waiting up to 10 s: the page can be ready a little before the
// window manager has mapped its window.
inline std::string wait_visible_window(const std::string& title) {
  std::string win;
  eventually([&] { return !(win = visible_window(title)).empty(); });
  return win;
}

// Asks the window manager to close a window, as its close button does
// (_NET_CLOSE_WINDOW; the manager then sends WM_DELETE_WINDOW). Xlib is
// opened at run time so the tests need not link it. `display`: the X
// server the window is on, DISPLAY when empty.
inline bool close_window(const std::string& id, const std::string& display = "") {
  // Xlib's XClientMessageEvent inside its 24-long XEvent; Xlib.h's macros
  // would clash with the test framework's names.
  struct ClientMessage {
    int type;
    unsigned long serial;
    int send_event;
    void* display;
    unsigned long window;
    unsigned long message_type;
    int format;
    long l[5];
  };
  union Event {
    ClientMessage xclient;
    long pad[24];
  };
  constexpr int kClientMessage = 33;
  constexpr long kSubstructureNotify = 1L << 19, kSubstructureRedirect = 1L << 20;
  void* lib = ::dlopen("libX11.so.6", RTLD_NOW);
  if (!lib) return false;
  auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(lib, "XOpenDisplay"));
  auto atom = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(::dlsym(lib, "XInternAtom"));
  auto root = reinterpret_cast<unsigned long (*)(void*)>(::dlsym(lib, "XDefaultRootWindow"));
  auto send = reinterpret_cast<int (*)(void*, unsigned long, int, long, Event*)>(::dlsym(lib, "XSendEvent"));
  auto close = reinterpret_cast<int (*)(void*)>(::dlsym(lib, "XCloseDisplay"));
  void* d = open && atom && root && send && close ? open(display.empty() ? nullptr : display.c_str()) : nullptr;
  if (!d) {
    ::dlclose(lib);
    return false;
  }
  Event e{};
  e.xclient.type = kClientMessage;
  e.xclient.window = std::stoul(id);
  e.xclient.message_type = atom(d, "_NET_CLOSE_WINDOW", 0);
  e.xclient.format = 32;
  e.xclient.l[1] = 2;  // a direct user action
  int ok = send(d, root(d), 0, kSubstructureRedirect | kSubstructureNotify, &e);
  close(d);  // flushes
  ::dlclose(lib);
  return ok != 0;
}

}  // namespace e2e
