// GET against the real launcher: every query word answers with the facts of
// the real desktop (windows, pointer, focus and idle time on a private X
// desktop, the battery from a test UPower on a private system bus).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "desktop_services.h"
#include "desktop_util.h"
#include "e2e_util.h"
#include "velmor/json.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;
using velmor::peer::Json;

// The reply to one GET, its JSON text ("" on time-out).
std::string get(Backend& b, const std::string& query) {
  // The counter lives as long as the test process, so no two GETs share an id. A late reply to a
  // GET that timed out therefore cannot be taken for the answer to a later one.
  static int seq = 0;
  std::string id = "g" + std::to_string(++seq);
  if (!b.send("GET " + id + " " + query)) return "";
  auto line = b.wait_for("GOT " + id + " ", 10s);
  // Cuts off "GOT ", the id and the space after it, 5 characters plus the id: for "GOT g7 null"
  // the id has 2, so the answer starts at index 7.
  return line ? line->substr(5 + id.size()) : "";
}

// A time-out gives "", which is no JSON and so ends as an empty Json. Checks on a field then see
// its fallback, which is why many callers below pass one that would fail the check.
Json get_json(Backend& b, const std::string& query) { return Json::parse(get(b, query)).value_or(Json()); }

// Where a client window's area starts on the desktop.
std::pair<int, int> client_origin(const PrivateDesktop& desk, const std::string& win) {
  // xwininfo gives the corner of the client area itself, inside whatever frame the window manager
  // drew around it.
  std::string info = desk.x("xwininfo -id " + win);
  int x = 0, y = 0;
  // A label that is not found leaves the value at 0. stoi skips the blanks after the label and
  // stops at the line's end.
  auto read = [&](const char* label, int& v) {
    auto p = info.find(label);
    if (p != std::string::npos) v = std::stoi(info.substr(p + std::strlen(label)));
  };
  read("Absolute upper-left X:", x);
  read("Absolute upper-left Y:", y);
  return {x, y};
}

TEST(Queries, WordsOnTheSharedSession) {
  // Without a bus of its own the launcher could find the machine's UPower, and the null expected
  // for "battery" would depend on the hardware.
  PrivateBus system;  // a system bus without UPower
  auto o = launch();
  o.env = {{"DBUS_SYSTEM_BUS_ADDRESS", system.address()}};
  Backend b(o);
  ASSERT_TRUE(b.wait_for("SYS theme", 20s));

  // A GET without a query is not answered at all.
  ASSERT_TRUE(b.send("GET lonely"));
  // Sent second on purpose: the wait below takes a GOT line with any id, so a reply to the lonely
  // GET would turn up there instead of this one.
  ASSERT_TRUE(b.send("GET after windows"));
  EXPECT_EQ(b.wait_for("GOT ", 10s), R"(GOT after ["main"])");

  struct Case {
    const char* query;
    const char* answer;
  } cases[] = {
      {"win:nope", "null"},          {"hostname", "null"},        {"windows ", "null"},
      {"battery", "null"},           {"traypos", "null"},         {"item:save", R"({"exists":false})"},
      {"item@main:save", R"({"exists":false})"},
  };
  // No menu has been sent yet, so both item queries find nothing. The trailing space in "windows "
  // is enough to make it an unknown word.
  for (const auto& c : cases) EXPECT_EQ(get(b, c.query), c.answer) << c.query;

  // Windows and their menu items.
  ASSERT_TRUE(b.send("WINOPEN w2\tabout:blank"));
  // WINOPEN is not waited for by a reply of its own, so the list is polled until the second window
  // is in it.
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return get(b, "windows") == R"(["main","w2"])"; }));
  for (const char* line : {"MENUBEGIN", "MENU File", "ITEM save\tSave\t\tc", "MENUEND", "MENUBEGIN@w2", "MENU File",
                           "ITEM save\tSave two\t\td", "MENUEND"})
    ASSERT_TRUE(b.send(line));
  // The two menus use the same id, so the label shows which one was read. The last ITEM field sets
  // the state: "d" gives enabled false here, "c" gives checked true for the main window.
  EXPECT_EQ(get(b, "item@w2:save"), R"({"exists":true,"label":"Save two","checked":false,"enabled":false})");
  EXPECT_EQ(get(b, "item:save"), R"({"exists":true,"label":"Save","checked":true,"enabled":true})");
  // A window name that does not exist falls back to the main window's menu rather than failing.
  EXPECT_EQ(get(b, "item@nosuch:save"), get(b, "item:save"));
  EXPECT_EQ(get(b, "item@w2:other"), R"({"exists":false})");

  Json w2 = get_json(b, "win:w2");
  EXPECT_TRUE(w2["visible"].as_bool());
  EXPECT_EQ(w2["level"].as_string(), "normal");
  Json screens = get_json(b, "screens");
  ASSERT_TRUE(screens.is_array());
  EXPECT_GE(screens.size(), 1u);
  Json idle = get_json(b, "idle");
  // The fallback of -1 makes a missing number fail, where 0 would pass unnoticed.
  EXPECT_GE(idle["seconds"].as_number(-1), 0);
  EXPECT_TRUE(get_json(b, "clipboard:count").contains("changeCount"));
  Json mouse = get_json(b, "mouse:nosuch");
  EXPECT_FALSE(mouse["window"]["inside"].as_bool(true));
}

// Members are destroyed in reverse order, so the launcher in b_ goes before the desktop it runs
// on. Keep desk_ declared first.
class QueriesOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started here and not in a member initialiser, so the ASSERTs that follow can stop the test
    // before its body runs.
    b_.emplace(desk_.launch("about:blank", title_, "640x480"));
    win_ = desk_.window(title_);
    ASSERT_FALSE(win_.empty());
    ASSERT_TRUE(PrivateDesktop::eventually([&] { return desk_.mapped(win_); }));
  }

  PrivateDesktop desk_;
  std::string title_ = "queries-" + std::to_string(::getpid());
  std::optional<Backend> b_;
  std::string win_;
};

TEST_F(QueriesOnADesktop, WindowPointerFocusAndIdleTime) {
  Backend& b = *b_;
  desk_.x("xdotool windowactivate --sync " + win_);
  // The window manager's focus change reaches the launcher in its own time, hence the polling
  // before the single reading below.
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return get_json(b, "win")["focused"].as_bool(); }));
  Rect frame = desk_.frame(win_);
  Json w = get_json(b, "win");
  EXPECT_EQ(w["x"].as_number(), frame.x);
  EXPECT_EQ(w["y"].as_number(), frame.y);
  EXPECT_EQ(w["outer"]["width"].as_number(), frame.w);
  EXPECT_EQ(w["outer"]["height"].as_number(), frame.h);
  // The plain size is the content's, as asked for at launch, while "outer" includes the frame.
  EXPECT_EQ(w["width"].as_number(), 640);
  EXPECT_EQ(w["height"].as_number(), 480);
  EXPECT_EQ(w["pixels"]["x"].as_number(), frame.x);
  EXPECT_EQ(w["screenId"].as_number(), 0);
  EXPECT_EQ(w["screen"]["width"].as_number(), 1280);
  EXPECT_EQ(w["chrome"]["windowControls"].dump(), R"(["close","minimize","maximize"])");
  EXPECT_FALSE(w["minimized"].as_bool(true));
  EXPECT_EQ(get(b, "fgscreen"), "0");
  Json front = get_json(b, "frontmost");
  EXPECT_EQ(front["pid"].as_number(), b.pid());
  EXPECT_EQ(front["name"].as_string(), "velmor-launcher");

  // The pointer over the page, and then away from the window.
  const int px = frame.x + frame.w / 2, py = frame.y + frame.h - 20;
  // The point lies 20 pixels above the frame's lower edge, clear of the title bar. A 640x500 frame
  // at 100,50 gives 420,530.
  desk_.x("xdotool mousemove --sync " + std::to_string(px) + " " + std::to_string(py));
  Json m = get_json(b, "mouse");
  EXPECT_EQ(m["x"].as_number(), px);
  EXPECT_EQ(m["y"].as_number(), py);
  EXPECT_TRUE(m["window"]["inside"].as_bool());
  // Page coordinates count from the client area. Measured from the frame they would be off by the
  // title bar and border.
  auto [cx, cy] = client_origin(desk_, win_);
  EXPECT_EQ(m["window"]["x"].as_number(), px - cx);
  EXPECT_EQ(m["window"]["y"].as_number(), py - cy);
  EXPECT_EQ(m["screen"]["width"].as_number(), 1280);
  // Just moved: hardly idle.
  EXPECT_LT(get_json(b, "idle")["seconds"].as_number(99), 1.0);
  // Picks a column beside the window: a frame at x 320 leaves room on its left, so 5. One at x 0
  // is about 640 wide and ends well before 1275.
  int ox = frame.x > 20 ? 5 : 1275;
  desk_.x("xdotool mousemove --sync " + std::to_string(ox) + " 795");
  EXPECT_FALSE(get_json(b, "mouse")["window"]["inside"].as_bool(true));
  // Idle time grows while nobody touches anything.
  double idle = 0;
  // Asking does not count as input, so polling lets the time grow. The last reading is kept for
  // the failure message.
  EXPECT_TRUE(eventually([&] { return (idle = get_json(b, "idle")["seconds"].as_number()) >= 1.4; })) << idle;

  // Another application in front.
  std::string other = title_ + "-other";
  Backend b2(desk_.launch("about:blank", other, "300x200"));
  std::string w2 = desk_.window(other);
  ASSERT_FALSE(w2.empty());
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return desk_.mapped(w2); }));
  desk_.x("xdotool windowactivate --sync " + w2);
  // The first launcher is asked about a window of the second one's process, so the answer has to
  // come from the desktop and not from its own state.
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return get_json(b, "frontmost")["pid"].as_number() == b2.pid(); }));
  EXPECT_FALSE(get_json(b, "win")["focused"].as_bool(true));

  // A client that does not say its process (xmessage sets no _NET_WM_PID).
  Child message({"xmessage", "-name", title_ + "-msg", "hello"}, {{"DISPLAY", desk_.display()}});
  std::string w3 = desk_.window(title_ + "-msg");
  ASSERT_FALSE(w3.empty());
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return desk_.mapped(w3); }));
  desk_.x("xdotool windowactivate --sync " + w3);
  // All three keys stay in the reply when the process is unknown, with null names and pid 0.
  EXPECT_TRUE(PrivateDesktop::eventually(
      [&] { return get(b, "frontmost") == R"({"name":null,"bundleId":null,"pid":0})"; }));

  // Minimised.
  desk_.x("xdotool windowminimize --sync " + win_);
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return get_json(b, "win")["minimized"].as_bool(); }));
}

TEST(Queries, BatteryFromUPower) {
  struct Case {
    bool battery;
    const char* answer;
  } cases[] = {
      {true, R"({"percent":73,"charging":false,"plugged":false,"minutesRemaining":90})"},
      {false, "null"},  // a desktop: UPower without a battery
  };
  for (const auto& c : cases) {
    // A fresh bus for each case keeps the two test UPowers apart.
    PrivateBus system;
    std::vector<std::string> args = {VELMOR_TEST_DESKTOP_PATH, "--upower", system.address()};
    if (!c.battery) args.push_back("--no-battery");
    Child upower(args, {}, true);
    // The service must be on the bus before the launcher starts, or the launcher could look for a
    // battery too early and find none.
    ASSERT_EQ(upower.read_line(), "ready");
    auto o = launch();
    o.env = {{"DBUS_SYSTEM_BUS_ADDRESS", system.address()}};
    Backend b(o);
    ASSERT_TRUE(b.wait_for("SYS theme", 20s));
    EXPECT_EQ(get(b, "battery"), c.answer);
  }
}

}  // namespace
