// What kind of test session (tests/session.sh) the tests run in.
#pragma once

#include <cstdlib>
#include <string_view>

namespace e2e {

// True inside tests/session.sh with VELMOR_SESSION_MONITORS=2: two monitors
// on an X server of this test run alone, so a test may rearrange them
// (restoring them when it ends). Tests named TwoMonitors* run there (ctest
// e2e_two_monitors) and skip themselves everywhere else.
inline bool two_monitor_session() {
  const char* v = std::getenv("VELMOR_SESSION_MONITORS");
  return v && std::string_view(v) == "2";
}

// True inside tests/session.sh with VELMOR_SESSION_WAYLAND=1 or xwayland:
// weston is the compositor and window manager, velmor-test-portal serves
// the desktop portal (portal_util.h), and there is no openbox. Tests named
// Wayland* run there (ctest e2e_wayland, e2e_xwayland) and skip elsewhere.
inline bool wayland_session() {
  const char* v = std::getenv("VELMOR_SESSION_WAYLAND");
  return v && *v && std::string_view(v) != "0";
}

// A Wayland session with Xwayland: DISPLAY names weston's Xwayland, whose
// windows weston manages (no EWMH desktop, no openbox).
inline bool xwayland_session() {
  const char* v = std::getenv("VELMOR_SESSION_WAYLAND");
  return v && std::string_view(v) == "xwayland";
}

// True when GTK in the launcher talks Wayland, not X11: in a Wayland session
// with no DISPLAY, or with VELMOR_WAYLAND=1 (without it the launcher keeps
// to X11 wherever DISPLAY is set).
inline bool launcher_on_wayland() {
  if (!wayland_session()) return false;
  const char* display = std::getenv("DISPLAY");
  const char* asked = std::getenv("VELMOR_WAYLAND");
  return !display || !*display || (asked && std::string_view(asked) == "1");
}

}  // namespace e2e

// Skips the running test inside a Wayland session, for tests that need the
// X11 session's desktop itself: openbox (placing, closing, minimizing on
// request), EWMH, the X screen saver. WHY says what the test needs, e.g.
// E2E_SKIP_UNLESS_X11("openbox closes it through _NET_CLOSE_WINDOW").
#define E2E_SKIP_UNLESS_X11(why)                                                                         \
  do {                                                                                                  \
    if (::e2e::wayland_session())                                                                       \
      GTEST_SKIP() << "X11 session only (" << (why) << "); this session is Wayland"                    \
                   << (::e2e::xwayland_session() ? " with Xwayland" : "");                             \
  } while (0)

// Skips the running test where the launcher's windows are not X11 windows of
// DISPLAY (launcher_on_wayland()), for tests that find or read them with X
// tools (xdotool, xprop, import). Under Xwayland with the launcher on X11
// these tests run.
#define E2E_SKIP_UNLESS_X11_WINDOWS(why)                                                                 \
  do {                                                                                                  \
    if (::e2e::launcher_on_wayland())                                                                   \
      GTEST_SKIP() << "X11 windows only (" << (why) << "); the launcher's windows are Wayland windows";  \
  } while (0)
