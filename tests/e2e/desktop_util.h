// A desktop of the test's own: an Xvfb server and openbox that no other
// test shares, so the pointer, the focus and the stacking are the test's
// alone (the suite runs tests in parallel on one session). X11 state is
// read back with the X tools (xwininfo, xprop, xdotool).
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace e2e {

// An outer window rectangle: the frame the window manager draws.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

class PrivateDesktop {
 public:
  // The session's own X server ($DISPLAY), for tests that have it to
  // themselves (the two-monitor session).
  struct Session {};
  explicit PrivateDesktop(Session) {
    const char* d = std::getenv("DISPLAY");
    display_ = d ? d : "";
  }

  explicit PrivateDesktop(const std::string& size = "1280x800") {
    hide_wayland();
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
      // The read end may be 3 itself: dup2 replaces it.
      if (fds[0] != 3) ::close(fds[0]);
      ::dup2(fds[1], 3);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      std::string screen = size + "x24";
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(fds[1]);
    std::string num;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') num += c;
    ::close(fds[0]);
    if (num.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + num;
    openbox_ = ::fork();
    if (openbox_ == 0) {
      ::setenv("DISPLAY", display_.c_str(), 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready once openbox has announced itself on the root window.
    e2e::eventually([&] { return x("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
                    std::chrono::seconds(5));
  }
  ~PrivateDesktop() {
    for (pid_t p : {openbox_, xvfb_}) {
      if (p <= 0) continue;
      ::kill(p, SIGTERM);
      ::waitpid(p, nullptr, 0);
    }
    for (auto& [name, value] : hidden_env_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;

  const std::string& display() const { return display_; }

  // Launch options for a launcher on this desktop.
  velmor::peer::LaunchOptions launch(const std::string& page, const std::string& title,
                                     const std::string& size = "640x480") const {
    auto o = e2e::launch(page);
    o.extra_args = {title, size};
    o.env.emplace_back("DISPLAY", display_);
    return o;
  }

  // Output of an X tool run on this desktop, without its last line feed.
  std::string x(const std::string& cmd) const { return sh("DISPLAY=" + display_ + " " + cmd + " 2>/dev/null"); }

  // The X window titled `title` (mapped or not), waiting up to 10 s.
  std::string window(const std::string& title) const {
    std::string id;
    e2e::eventually([&] {
      id = x("xdotool search --name '^" + title + "$'");
      id = id.substr(0, id.find('\n'));
      return !id.empty();
    });
    return id;
  }

  // The frame rectangle of a client window: its own place and size widened
  // by the frame extents the window manager reports.
  Rect frame(const std::string& win) const {
    Rect r;
    std::string info = x("xwininfo -id " + win);
    std::sscanf(field(info, "Absolute upper-left X:").c_str(), "%d", &r.x);
    std::sscanf(field(info, "Absolute upper-left Y:").c_str(), "%d", &r.y);
    std::sscanf(field(info, "Width:").c_str(), "%d", &r.w);
    std::sscanf(field(info, "Height:").c_str(), "%d", &r.h);
    int l = 0, right = 0, t = 0, b = 0;
    std::string ext = x("xprop -id " + win + " _NET_FRAME_EXTENTS");
    auto eq = ext.find('=');
    if (eq != std::string::npos) std::sscanf(ext.c_str() + eq + 1, "%d, %d, %d, %d", &l, &right, &t, &b);
    return {r.x - l, r.y - t, r.w + l + right, r.h + t + b};
  }
  // The client area alone (what the page and a menu bar share).
  Rect client(const std::string& win) const {
    Rect r;
    std::string info = x("xwininfo -id " + win);
    std::sscanf(field(info, "Width:").c_str(), "%d", &r.w);
    std::sscanf(field(info, "Height:").c_str(), "%d", &r.h);
    return r;
  }
  std::string prop(const std::string& win, const std::string& name) const {
    return x("xprop -id " + win + " " + name);
  }
  bool has_state(const std::string& win, const std::string& state) const {
    return prop(win, "_NET_WM_STATE").find("_NET_WM_STATE_" + state) != std::string::npos;
  }
  bool mapped(const std::string& win) const {
    return x("xwininfo -id " + win).find("Map State: IsViewable") != std::string::npos;
  }

  // Returns once the window manager has handled every request made before
  // the call: it handles them in order, and this one (a fifth desktop, or
  // back to four, always empty and never the current one) shows on the
  // root window when it has been handled.
  bool wm_round_trip() const {
    const std::string want = x("xdotool get_num_desktops") == "5" ? "4" : "5";
    x("xdotool set_num_desktops " + want);
    return eventually([&] { return x("xdotool get_num_desktops") == want; });
  }

  // How many windows are on the screen (a menu that opens is one more).
  long shown_windows() const {
    std::string ids = x("xdotool search --onlyvisible --maxdepth 1 --name ''");
    return ids.empty() ? 0 : 1 + static_cast<long>(std::count(ids.begin(), ids.end(), '\n'));
  }
  // Whether `win` has the focus.
  bool active(const std::string& win) const { return x("xdotool getactivewindow") == win; }
  // The X id of the active window once it is a dialog; empty on time-out.
  std::string active_dialog() const {
    std::string w;
    if (e2e::eventually([&] {
          w = x("xdotool getactivewindow");
          return !w.empty() && prop(w, "_NET_WM_WINDOW_TYPE").find("DIALOG") != std::string::npos;
        }, 15s))
      return w;
    return {};
  }

  // Whether an X client owns the selection `name` on this desktop (a drag
  // source owns "XdndSelection" from the moment its drag begins). Xlib is
  // opened at run time, as in close_window.
  bool selection_owned(const std::string& name) const {
    void* lib = ::dlopen("libX11.so.6", RTLD_NOW);
    if (!lib) return false;
    auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(lib, "XOpenDisplay"));
    auto atom = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(::dlsym(lib, "XInternAtom"));
    auto owner = reinterpret_cast<unsigned long (*)(void*, unsigned long)>(::dlsym(lib, "XGetSelectionOwner"));
    auto close = reinterpret_cast<int (*)(void*)>(::dlsym(lib, "XCloseDisplay"));
    void* d = open && atom && owner && close ? open(display_.c_str()) : nullptr;
    const bool owned = d && owner(d, atom(d, name.c_str(), 0)) != 0;
    if (d) close(d);
    ::dlclose(lib);
    return owned;
  }

  // Waits up to 10 s for `done`.
  template <class F>
  static bool eventually(F done) {
    return e2e::eventually(done);
  }

 private:
  // The text after `label` on its line of an xwininfo listing.
  static std::string field(const std::string& text, const std::string& label) {
    auto p = text.find(label);
    if (p == std::string::npos) return "";
    p += label.size();
    return text.substr(p, text.find('\n', p) - p);
  }

  // A private desktop is an X11 desktop in any session: while it lives, the
  // launcher and the GTK clients a test starts on it must not find the Wayland
  // session's compositor (GTK would take it before DISPLAY), nor take the
  // session for a Wayland one (the launcher would turn to the portals).
  void hide_wayland() {
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "VELMOR_WAYLAND"}) {
      if (const char* v = std::getenv(name)) {
        hidden_env_.emplace_back(name, v);
        ::unsetenv(name);
      }
    }
  }

  pid_t xvfb_ = -1, openbox_ = -1;
  std::string display_;
  std::vector<std::pair<std::string, std::string>> hidden_env_;
};

}  // namespace e2e
