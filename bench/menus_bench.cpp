// Menus and hotkeys:
// - a 1 000-item menu bar (10 menus of 10 submenus of 10 items) sent as a
//   block: the time from MENUEND to the bar built and realised, against the
//   same bar built directly with GTK by bench/baseline/menu_baseline in the
//   same run (goal: at most 1.5 times);
// - hotkey latency: an XTest key press to the HOTKEY line on the socket,
//   median of 200.
//
// Run inside a desktop session: tests/session.sh build/bench/menus_bench
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "baseline/child.h"
#include "bench_util.h"
#include "velmor/peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string& kPage = bench::kBlankPage;

// Every command sent so far has run once this comes back.
double round_trip(velmor::peer::Backend& b, int& seq) {
  std::string id = "s" + std::to_string(++seq);
  auto t0 = Clock::now();
  b.send("KEYSTROKE " + id + " ctrl+nosuch");
  b.wait_for("GOT " + id + " ", 30s);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double launcher_menu_seconds(velmor::peer::Backend& b, int runs) {
  int seq = 0;
  double trip = 1e30;
  for (int i = 0; i < 10; ++i) trip = std::min(trip, round_trip(b, seq));
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    b.send("MENUBEGIN");
    for (int m = 0; m < 10; ++m) {
      b.send("MENU Menu " + std::to_string(m));
      for (int s = 0; s < 10; ++s) {
        b.send("SUB s" + std::to_string(m * 10 + s) + "\tSub " + std::to_string(s));
        for (int i = 0; i < 10; ++i) {
          int n = m * 100 + s * 10 + i;
          b.send("ITEM i" + std::to_string(n) + "\tItem " + std::to_string(n));
        }
        b.send("SUBEND");
      }
    }
    round_trip(b, seq);  // the block's lines are read
    auto t0 = Clock::now();
    b.send("MENUEND");
    std::string id = "s" + std::to_string(++seq);
    b.send("KEYSTROKE " + id + " ctrl+nosuch");
    b.wait_for("GOT " + id + " ", 30s);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count() - trip);
  }
  return std::max(best, 0.0);
}

double median_hotkey_ms(velmor::peer::Backend& b, int presses) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return -1;
  b.send("HKREG h1 bench\tctrl+alt+shift+F7");
  b.wait_for("GOT h1 ", 10s);
  KeyCode key = XKeysymToKeycode(dpy, XK_F7);
  KeyCode mods[] = {XKeysymToKeycode(dpy, XK_Control_L), XKeysymToKeycode(dpy, XK_Alt_L),
                    XKeysymToKeycode(dpy, XK_Shift_L)};
  for (KeyCode m : mods) XTestFakeKeyEvent(dpy, m, True, CurrentTime);
  XSync(dpy, False);
  std::vector<double> ms;
  for (int i = 0; i < presses; ++i) {
    auto t0 = Clock::now();
    XTestFakeKeyEvent(dpy, key, True, CurrentTime);
    XFlush(dpy);
    bool got = b.wait_for("HOTKEY bench", 5s).has_value();
    double t = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    XTestFakeKeyEvent(dpy, key, False, CurrentTime);
    XSync(dpy, False);
    if (got) ms.push_back(t);
  }
  for (KeyCode m : mods) XTestFakeKeyEvent(dpy, m, False, CurrentTime);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  if (ms.empty()) return -1;
  std::sort(ms.begin(), ms.end());
  std::printf("hotkey presses answered: %zu of %d\n", ms.size(), presses);
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  velmor::peer::LaunchOptions o = bench::launch_options(kPage);
  velmor::peer::Backend b(o);
  if (!b.wait_for("WINSTATE main ", 30s)) {
    std::fprintf(stderr, "menus_bench: the launcher did not start\n");
    return 1;
  }
  const int runs = 5;
  double launcher = launcher_menu_seconds(b, runs);
  bench::Child baseline({VELMOR_MENU_BASELINE_PATH, std::to_string(runs)});
  auto line = baseline.line(60s);
  double bare = line ? std::stod(*line) : 0;
  std::printf("1000-item menu bar, MENUEND to realised: launcher %.2f ms, bare GTK %.2f ms, ratio %.2f (goal <= 1.5)\n",
              launcher * 1000, bare * 1000, bare > 0 ? launcher / bare : 0);
  double hk = median_hotkey_ms(b, 200);
  std::printf("hotkey latency, XTest press to HOTKEY: median %.3f ms\n", hk);
  b.send("QUIT");
  b.wait_exit(10s);
  return 0;
}
