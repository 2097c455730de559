// DRAGOUT to a real drop target (velmor-drop-target, a GTK window) on a
// desktop of the test's own, the button held and moved with XTest
// (xdotool), as a user's drag from the page would be.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "desktop_services.h"
#include "desktop_util.h"
#include "services_util.h"

using namespace e2e;
using velmor::peer::Backend;

namespace {

struct Scene {
  bool debug;
  PrivateDesktop desk;
  Backend launcher;
  Child target;
  Rect from, to;

  explicit Scene(bool with_debug = true)
      : debug(with_debug),
        launcher(launch_on(desk, with_debug)),
        target({VELMOR_DROP_TARGET_PATH, "drop target"}, {{"DISPLAY", desk.display()}}) {
    EXPECT_EQ(target.read_line(), "ready");
    std::string page = desk.window("source page"), drop = desk.window("drop target");
    desk.x("xdotool windowmove " + page + " 50 50");
    desk.x("xdotool windowmove " + drop + " 700 300");
    PrivateDesktop::eventually([&] {
      from = desk.frame(page);
      to = desk.frame(drop);
      return from.x == 50 && to.x == 700;
    });
  }
  static velmor::peer::LaunchOptions launch_on(const PrivateDesktop& desk, bool debug) {
    auto o = desk.launch(kBlankPage, "source page", "400x300");
    if (debug) o.env.emplace_back("VELMOR_LAUNCHER_DEBUG", "1");
    return o;
  }
  // Presses button 1 over the page and sends `command` once the page has
  // seen the press; returns once the drag has begun.
  void press_and_send(const std::string& command) {
    static int n = 0;
    const std::string tag = "down" + std::to_string(++n);
    // Once the page has loaded, it reports the press.
    ASSERT_TRUE(PrivateDesktop::eventually([&] {
      return launcher.send("EVAL window.__invoke(JSON.stringify({ method: 'armed', params: [] }))") &&
             launcher.wait_for([](std::string_view l) { return l.find("armed") != l.npos; }, 200ms);
    })) << "the page did not load";
    ASSERT_TRUE(launcher.send("EVAL addEventListener('mousedown', () => window.__invoke(JSON.stringify({ method: '" +
                              tag + "', params: [] })), { once: true })"));
    desk.x("xdotool mousemove --sync " + std::to_string(from.x + 200) + " " + std::to_string(from.y + 150) +
           " mousedown 1");
    ASSERT_TRUE(launcher.wait_for([&](std::string_view l) { return l.find(tag) != l.npos; }, 10s))
        << "the page did not see the press";
    ASSERT_TRUE(launcher.send(command));
    // The drag source owns the drag's selection from the moment it begins.
    ASSERT_TRUE(PrivateDesktop::eventually([&] { return desk.selection_owned("XdndSelection"); }))
        << "no drag began";
    if (debug) {
      ASSERT_TRUE(PrivateDesktop::eventually(
          [&] { return launcher.stderr_text().find("DoDragDrop: entering") != std::string::npos; }));
    }
  }
  // Moves over the target in steps, as a hand would, each once the pointer
  // is there, and lets go once the target has answered the drag.
  void move_to_target_and_release() {
    auto at = [&](int x, int y) { desk.x("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y)); };
    for (int i = 1; i <= 10; ++i)
      at(from.x + 200 + (to.x + 150 - from.x - 200) * i / 10, from.y + 150 + (to.y + 100 - from.y - 150) * i / 10);
    int wiggle = 0;
    EXPECT_TRUE(PrivateDesktop::eventually([&] {
      at(to.x + 150 + (++wiggle % 2), to.y + 100);
      return target.read_line(std::chrono::milliseconds(100)) == "over";
    })) << "the drop target never saw the drag";
    desk.x("xdotool mouseup 1");
  }
  std::string log() { return launcher.stderr_text(); }
};

}  // namespace

TEST(DragOut, FilesReachTheDropTarget) {
  Scene s;
  s.press_and_send("DRAGOUT x\t/tmp/velmor drag/one.txt\t\t/tmp/two\\tparts.png");
  s.move_to_target_and_release();
  EXPECT_EQ(s.target.read_line(), "file:///tmp/velmor%20drag/one.txt");
  EXPECT_EQ(s.target.read_line(), "file:///tmp/two%09parts.png");
  EXPECT_EQ(s.target.read_line(), "end copy");
  EXPECT_TRUE(PrivateDesktop::eventually(
      [&] { return s.log().find("dragdbg: DoDragDrop: returned hr=0x40100 effect=1") != std::string::npos; }))
      << s.log();
  EXPECT_NE(s.log().find("dragdbg: DoDragDrop: entering (2 file(s))"), std::string::npos);
  // The launcher goes on answering.
  EXPECT_EQ(ask(s.launcher, "p", "PERMCHK p screen"), R"({"status":"granted"})");
}

TEST(DragOut, EscapeCancelsAndALateCommandStartsNothing) {
  Scene s;
  // The window id form; no path at all is an empty drag.
  s.press_and_send("DRAGOUT@main x");
  s.desk.x("xdotool mousemove --sync " + std::to_string(s.to.x + 150) + " " + std::to_string(s.to.y + 100));
  EXPECT_EQ(s.target.read_line(), "over");  // the target has answered the drag; now the user gives up
  s.desk.x("xdotool key Escape");
  EXPECT_TRUE(PrivateDesktop::eventually(
      [&] { return s.log().find("dragdbg: DoDragDrop: returned hr=0x40101 effect=0") != std::string::npos; }))
      << s.log();
  s.desk.x("xdotool mouseup 1");
  EXPECT_NE(s.log().find("DoDragDrop: entering (0 file(s))"), std::string::npos);
  EXPECT_EQ(s.target.read_line(std::chrono::milliseconds(500)), "");

  // The button went up before the command came: no drag.
  ASSERT_TRUE(s.launcher.send("DRAGOUT x\t/tmp/late"));
  EXPECT_TRUE(PrivateDesktop::eventually(
      [&] { return s.log().find("dragdbg: ABORT: button already up before DoDragDrop") != std::string::npos; }));
  EXPECT_EQ(ask(s.launcher, "p", "PERMCHK p screen"), R"({"status":"granted"})");
}

TEST(DragOut, SilentWithoutTheDebugLog) {
  Scene s(false);
  s.press_and_send("DRAGOUT x\t/tmp/quiet");
  s.move_to_target_and_release();
  EXPECT_EQ(s.target.read_line(), "file:///tmp/quiet");
  EXPECT_EQ(ask(s.launcher, "p", "PERMCHK p screen"), R"({"status":"granted"})");
  EXPECT_EQ(s.log().find("dragdbg"), std::string::npos);
}
