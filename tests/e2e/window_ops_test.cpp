// Window operations and chrome against the real launcher on a desktop of
// the test's own (Xvfb and openbox): WINOP, CHROME, DRAGWIN and RESIZEWIN
// change what the window manager shows, read back from X11, and the window
// events tell the backend about it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "desktop_services.h"
#include "desktop_util.h"
#include "launcher/text.h"
#include "session_kind.h"
#include "velmor/json.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

const std::string kProbe = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/engine/probe.html";

std::string str(Rect r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// Closing by the window manager, as its close button does. Not through its
// Alt+F4 binding: a key typed right after activating the window was at
// times not acted on at all (no close request reached the launcher).
void close_by_hand(const PrivateDesktop& desk, const std::string& win) {
  ASSERT_TRUE(close_window(win, desk.display())) << win;
}

// A launcher on its own desktop, its main window found on the X server.
class MainWindow : public ::testing::Test {
 protected:
  MainWindow() = default;
  explicit MainWindow(PrivateDesktop::Session s) : desk_(s) {}
  void SetUp() override { start(); }
  // GTK's complaints about how the launcher called it show up on standard
  // error (the web processes' own are not ours).
  void TearDown() override {
    if (!b_) return;
    std::string err = b_->stderr_text();
    std::istringstream lines(err);
    for (std::string l; std::getline(lines, l);)
      EXPECT_FALSE(l.starts_with("(velmor-launcher:") && l.find("CRITICAL") != std::string::npos) << l;
  }

  // `shown`: the window starts visible and takes the focus.
  void start(std::vector<std::pair<std::string, std::string>> env = {}, bool shown = true) {
    auto o = desk_.launch(kProbe, title_);
    for (auto& e : env) o.env.push_back(e);
    b_.emplace(std::move(o));
    b_->on_call([](std::string_view, std::string_view) { return std::pair(0, std::string("null")); });
    // Focused, and the page loaded: scripts sent before that would land in
    // the document it replaces.
    bool has_focus = false, ready = false;
    auto is_focused = focused("main");
    b_->wait_for(
        [&](std::string_view l) {
          has_focus = has_focus || !shown || is_focused(l);
          ready = ready || l.find("\\\"ready\\\"") != l.npos;
          return has_focus && ready;
        },
        20s);
    ASSERT_TRUE(has_focus && ready) << "focused " << has_focus << ", page ready " << ready;
    if (shown) find_window();
  }
  // A window never shown may not exist on the X server yet.
  void find_window() {
    win_ = desk_.window(title_);
    ASSERT_FALSE(win_.empty());
  }

  static std::function<bool(std::string_view)> focused(const std::string& id) {
    return [id](std::string_view l) {
      return l.starts_with("WINSTATE " + id + " ") && l.find("\"focused\":true") != l.npos;
    };
  }
  static std::function<bool(std::string_view)> state(const std::string& id, const std::string& part) {
    return [id, part](std::string_view l) { return l.starts_with("WINSTATE " + id + " ") && l.find(part) != l.npos; };
  }

  void send(const std::string& line) { ASSERT_TRUE(b_->send(line)); }

  // Every command sent so far has run once a page call made after them
  // comes back (the UI thread runs commands in order).
  void sync() {
    static int n = 0;
    std::string tag = "sync" + std::to_string(++n);
    send("EVAL report('" + tag + "', 1)");
    ASSERT_TRUE(b_->wait_for([&](std::string_view l) { return l.find("\\\"" + tag + "\\\"") != l.npos; }, 20s))
        << "launcher " << (b_->wait_exit(0ms) ? "gone" : "running") << "; last line: "
        << (b_->history().empty() ? "" : b_->history().back()) << "\n" << b_->stderr_text();
    // And the window manager has carried out what it was asked.
    ASSERT_TRUE(desk_.wm_round_trip()) << "the window manager does not answer";
  }

  // The launcher's own account of a window (GET win:id), read once the
  // commands sent before it have run.
  velmor::peer::Json win_state(const std::string& id = "main") {
    static int n = 0;
    std::string q = "ws" + std::to_string(++n);
    send("GET " + q + " win:" + id);
    auto l = b_->wait_for("GOT " + q + " ", 10s);
    EXPECT_TRUE(l) << "no answer to GET win:" << id;
    return l ? velmor::peer::Json::parse(l->substr(5 + q.size())).value_or(velmor::peer::Json())
             : velmor::peer::Json();
  }
  std::string controls(const std::string& id = "main") { return win_state(id)["chrome"]["windowControls"].dump(); }

  Rect frame() const { return desk_.frame(win_); }
  // Waits for the frame to satisfy `ok`; returns the last frame seen.
  template <class F>
  Rect frame_when(F ok) const {
    Rect r;
    PrivateDesktop::eventually([&] { return ok(r = frame()); });
    return r;
  }

  PrivateDesktop desk_;
  std::string title_ = "winops-" + std::to_string(::getpid());
  std::optional<Backend> b_;
  std::string win_;
};

TEST_F(MainWindow, PlacesTheWindowOnTheDesktop) {
  Rect start = frame();
  send("WINOP pos 100 120");
  Rect r = frame_when([](Rect f) { return f.x == 100 && f.y == 120; });
  EXPECT_EQ(str(r), "100,120 " + std::to_string(start.w) + "x" + std::to_string(start.h));

  // Centred on the monitor's work area (the whole 1280x800 screen here).
  send("WINOP center");
  r = frame_when([&](Rect f) { return f.x != 100; });
  EXPECT_EQ(r.x, (1280 - r.w) / 2);
  EXPECT_EQ(r.y, (800 - r.h) / 2);

  send("WINOP spos 0 10 20 px");
  r = frame_when([](Rect f) { return f.x == 10 && f.y == 20; });
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);

  // The page box in pixels; the frame is left around it.
  send("WINOP pxsize 500 300");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.client(win_).w == 500; }));
  EXPECT_EQ(desk_.client(win_).h, 300);

  // Bad input: each of these leaves the window where and as it is.
  Rect before = frame();
  for (const char* bad : {"WINOP pos 10", "WINOP pos x y", "WINOP spos 1 10 20 px", "WINOP spos -1 0 0",
                          "WINOP spos 0 1", "WINOP pxsize 0 100", "WINOP pxsize 100 -5", "WINOP pxsize 100",
                          "WINOP fsscreen 1", "WINOP fsscreen x", "WINOP minsize 300", "WINOP zoomfactor 0",
                          "WINOP bogus", "WINOP ", "WINOP center now", "WINOP@nosuch center",
                          "WINOP@nosuch pos 0 0", "WINOP@main pos 0", "WINOPpos 1 1"})
    send(bad);
  sync();
  EXPECT_EQ(str(frame()), str(before));
  EXPECT_EQ(desk_.client(win_).w, 500);
}

TEST_F(MainWindow, MaximiseFullscreenMinimiseAndShow) {
  Rect start = frame();
  send("WINOP zoom");
  ASSERT_TRUE(b_->wait_for(state("main", R"("maximized":true)"), 10s));
  EXPECT_TRUE(desk_.has_state(win_, "MAXIMIZED_VERT"));
  send("WINOP zoom");
  ASSERT_TRUE(b_->wait_for(state("main", R"("maximized":false)"), 10s));
  EXPECT_EQ(str(frame_when([&](Rect f) { return f.w == start.w; })), str(start));

  // Fullscreen: the whole monitor; asked twice it stays; the toggle leaves
  // it and the window comes back where it was.
  send("WINOP fullscreen 1");
  ASSERT_TRUE(b_->wait_for(state("main", R"("fullscreen":true)"), 10s));
  EXPECT_EQ(str(frame_when([](Rect f) { return f.w == 1280; })), "0,0 1280x800");
  EXPECT_TRUE(desk_.has_state(win_, "FULLSCREEN"));
  send("WINOP fullscreen 1");
  send("WINOP fullscreen");
  ASSERT_TRUE(b_->wait_for(state("main", R"("fullscreen":false)"), 10s));
  EXPECT_EQ(str(frame_when([&](Rect f) { return f.w == start.w; })), str(start));
  EXPECT_FALSE(desk_.has_state(win_, "FULLSCREEN"));

  // Any other "fullscreen..." text maximises the main window instead.
  send("WINOP fullscreenish");
  ASSERT_TRUE(b_->wait_for(state("main", R"("maximized":true)"), 10s));
  send("WINOP restore");
  ASSERT_TRUE(b_->wait_for(state("main", R"("maximized":false)"), 10s));

  send("WINOP minimize");
  ASSERT_TRUE(b_->wait_for(state("main", R"("minimized":true)"), 10s));
  EXPECT_TRUE(desk_.has_state(win_, "HIDDEN"));
  send("WINOP show");
  ASSERT_TRUE(b_->wait_for(state("main", R"("minimized":false)"), 10s));
  ASSERT_TRUE(b_->wait_for(focused("main"), 10s));

  send("WINOP hide");
  ASSERT_TRUE(b_->wait_for(state("main", R"("focused":false)"), 10s));
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return !desk_.mapped(win_); }));
  send("WINOP show 0");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.mapped(win_); }));
}

TEST_F(MainWindow, LevelsPresenceAndTitleBarHint) {
  struct Case {
    const char* op;
    bool above, below;
  } cases[] = {
      {"ontop 1", true, false},   {"ontop 0", false, false},          {"level floating", true, false},
      {"level desktop", false, true}, {"level sideways", false, false}, {"level overlay", true, false},
      {"level normal", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    send(std::string("WINOP ") + c.op);
    EXPECT_TRUE(PrivateDesktop::eventually(
        [&] { return desk_.has_state(win_, "ABOVE") == c.above && desk_.has_state(win_, "BELOW") == c.below; }));
    EXPECT_EQ(win_state()["alwaysOnTop"].as_bool(!c.above), c.above);
  }
  EXPECT_EQ(win_state()["level"].as_string(), "normal");

  send("WINOP presence 0");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.has_state(win_, "SKIP_TASKBAR"); }));
  // Off the taskbar, minimising hides the window: it could not be found
  // again otherwise.
  send("WINOP minimize");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return !desk_.mapped(win_); }));
  EXPECT_FALSE(desk_.has_state(win_, "HIDDEN"));
  send("WINOP presence 1");
  send("WINOP show");
  ASSERT_TRUE(b_->wait_for(focused("main"), 10s));
  EXPECT_FALSE(desk_.has_state(win_, "SKIP_TASKBAR"));

}

// Off the taskbar, a window the user minimises is hidden, as it could not be
// found again; "show" brings it back each time.
TEST_F(MainWindow, ShowBringsBackAWindowTheUserMinimisedOffTheTaskbar) {
  send("WINOP presence 0");
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return desk_.has_state(win_, "SKIP_TASKBAR"); }));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    desk_.x("xdotool windowminimize " + win_);
    ASSERT_TRUE(PrivateDesktop::eventually([&] { return !win_state()["visible"].as_bool(true); }));
    EXPECT_FALSE(desk_.mapped(win_));
    send("WINOP show");
    ASSERT_TRUE(b_->wait_for(focused("main"), 10s));
    EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.mapped(win_); }));
    EXPECT_FALSE(desk_.has_state(win_, "HIDDEN"));
    velmor::peer::Json w = win_state();
    EXPECT_TRUE(w["visible"].as_bool());
    EXPECT_FALSE(w["minimized"].as_bool(true));
  }
}

// The title bar hint follows the desktop's colour scheme, as SYS theme does.
TEST_F(MainWindow, TitleBarFollowsTheDesktopsColourScheme) {
  b_.reset();
  PrivateBus bus;
  TestDesktop portal(bus.address(), "", 1);
  start({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  auto variant = [&] { return desk_.prop(win_, "_GTK_THEME_VARIANT"); };
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return variant().find("\"dark\"") != std::string::npos; }))
      << variant();
  // The portal's signal arrives once the launcher has subscribed, which
  // nothing on the wire announces: repeat the change until it is seen.
  std::optional<std::string> light;
  for (int i = 0; i < 30 && !light; ++i) {
    ASSERT_TRUE(portal.run("scheme 2"));
    light = b_->wait_for("SYS theme light", 300ms);
  }
  ASSERT_TRUE(light);
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return variant().find("\"light\"") != std::string::npos; }))
      << variant();
}

TEST_F(MainWindow, ChromeChangesTheFrameAndItsButtons) {
  Rect client = desk_.client(win_);
  send("CHROME 0");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return frame().w == client.w && frame().h == client.h; }))
      << str(frame());
  EXPECT_EQ(str(desk_.client(win_)), str(client));  // the page box kept
  send("CHROME 1");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return frame().h > client.h; }));

  // The buttons as the window manager is told them: the Motif functions
  // and decorations (openbox draws the buttons and keeps its own actions).
  // GET win reports the same buttons.
  struct Controls {
    const char* field;
    unsigned functions, decorations;
    const char* reported;
  } cases[] = {
      // move, resize, minimise, close; border, handles, title, menu, minimise
      {"close,minimize", 0x2e, 0x3e, R"(["close","minimize"])"},
      // the close button and menu come with any control
      {"maximize", 0x36, 0x5e, R"(["close","maximize"])"},
      {"none", 0x06, 0x0e, "[]"},
      {"all", 0x3e, 0x7e, R"(["close","minimize","maximize"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    send(std::string("CHROME \t") + c.field);
    unsigned flags = 0, f = 0, d = 0;
    auto read = [&] {
      std::string p = desk_.prop(win_, "_MOTIF_WM_HINTS");
      auto eq = p.find('=');
      return eq != std::string::npos && std::sscanf(p.c_str() + eq + 1, "%x, %x, %x", &flags, &f, &d) == 3;
    };
    EXPECT_TRUE(PrivateDesktop::eventually([&] { return read() && f == c.functions && d == c.decorations; }))
        << std::hex << f << " " << d;
    EXPECT_EQ(controls(), c.reported);
  }
  // A window that may not be resized offers no maximise button.
  send("WINOP resizable 0");
  EXPECT_EQ(controls(), R"(["close","minimize"])");
  send("WINOP resizable 1");
  EXPECT_EQ(controls(), R"(["close","minimize","maximize"])");

  // Square corners come without a title bar; the backdrop has no
  // counterpart and changes nothing; unknown windows are left alone.
  send("CHROME \t\t\t\t1");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return frame().h == client.h; }));
  Rect before = frame();
  for (const char* line : {"CHROME \t\t\tmica", "CHROME@nosuch 1", "CHROME@ 0", "CHROME@nospace", "CHROME",
                           "DRAGWIN@nosuch", "RESIZEWIN@nosuch se", "RESIZEWIN@nospace", "RESIZEWIN", "DRAGWIN x"})
    send(line);
  sync();
  EXPECT_EQ(str(frame()), str(before));
}

// The page asks the launcher to run the window manager's move and resize
// while the button is held; the same requests with the button up do nothing.
TEST_F(MainWindow, DragAndResizeWhileTheButtonIsDown) {
  send("WINOP pos 100 100");
  Rect start = frame_when([](Rect f) { return f.x == 100 && f.y == 100; });
  auto xdo = [&](const std::string& args) { desk_.x("xdotool " + args); };

  xdo("mousemove 400 300");
  send("DRAGWIN");
  send("RESIZEWIN se");
  sync();
  EXPECT_EQ(str(frame()), str(start)) << "moved or resized with the button up";

  xdo("mousemove 400 300 mousedown 1");
  sync();
  send("DRAGWIN");
  send("DRAGWIN");  // a second one while the move runs is ignored
  sync();
  xdo("mousemove 460 340");
  frame_when([&](Rect f) { return f.x == start.x + 60; });  // the move follows the pointer
  xdo("mousemove 500 350 mouseup 1");
  Rect moved = frame_when([&](Rect f) { return f.x == start.x + 100; });
  EXPECT_EQ(str(moved), std::to_string(start.x + 100) + "," + std::to_string(start.y + 50) + " " +
                            std::to_string(start.w) + "x" + std::to_string(start.h));

  // From the bottom-right corner, "se" and an unknown edge alike.
  for (const char* edge : {"se", "bottom-right"}) {
    SCOPED_TRACE(edge);
    Rect f = frame();
    xdo("mousemove " + std::to_string(f.x + f.w - 20) + " " + std::to_string(f.y + f.h - 20) + " mousedown 1");
    sync();
    send(std::string("RESIZEWIN ") + edge);
    sync();
    xdo("mousemove_relative -- 30 20");
    frame_when([&](Rect g) { return g.w == f.w + 30; });  // the resize follows the pointer
    xdo("mousemove_relative -- 30 20 mouseup 1");
    Rect r = frame_when([&](Rect g) { return g.w == f.w + 60; });
    EXPECT_EQ(str(r), std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.w + 60) + "x" +
                          std::to_string(f.h + 40));
  }

  // A window that may not be resized is not resized by request either.
  Rect fixed = frame();
  send("WINOP resizable 0");
  sync();
  EXPECT_EQ(str(frame()), str(fixed)) << "the page box changed";
  xdo("mousemove " + std::to_string(fixed.x + fixed.w - 20) + " " + std::to_string(fixed.y + fixed.h - 20) +
      " mousedown 1");
  sync();
  send("RESIZEWIN se");
  sync();
  xdo("mousemove_relative -- 60 40 mouseup 1");
  sync();
  EXPECT_EQ(str(frame()), str(fixed));
}

TEST_F(MainWindow, MinimumSizeHoldsAgainstTheUserNotTheBackend) {
  send("WINOP pos 50 50");
  frame_when([](Rect f) { return f.x == 50; });
  send("WINOP minsize 500x400");
  sync();
  // Shrinking by hand stops at the minimum (outer size).
  Rect f = frame();
  desk_.x("xdotool mousemove " + std::to_string(f.x + f.w - 20) + " " + std::to_string(f.y + f.h - 20) +
          " mousedown 1");
  sync();
  send("RESIZEWIN se");
  sync();
  desk_.x("xdotool mousemove_relative -- -300 -300");
  frame_when([&](Rect g) { return g.w < f.w; });  // the resize follows the pointer
  desk_.x("xdotool mousemove_relative -- -10 -10 mouseup 1");
  Rect r = frame_when([&](Rect g) { return g.w < f.w; });
  EXPECT_EQ(r.w, 500);
  EXPECT_EQ(r.h, 400);

  // The backend may still make it smaller, in pixels or in points.
  send("WINOP pxsize 200 150");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.client(win_).w == 200; }));
  EXPECT_EQ(desk_.client(win_).h, 150);
  send("WINOP pxsize 600 450");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.client(win_).w == 600; }));
  send("SIZE 180 120");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.client(win_).w == 180; }));
  EXPECT_EQ(desk_.client(win_).h, 120);

  send("WINOP minsize 0x0");
  sync();
  EXPECT_EQ(desk_.prop(win_, "WM_NORMAL_HINTS").find("minimum size: 4"), std::string::npos)
      << desk_.prop(win_, "WM_NORMAL_HINTS");
}

// Clicks go through a click-through window to what lies below.
TEST_F(MainWindow, ClickThroughLetsClicksPass) {
  send("EVAL addEventListener('mousedown', () => report('clicked', 1))");
  auto click = [&] {
    Rect f = frame();
    desk_.x("xdotool mousemove " + std::to_string(f.x + f.w / 2) + " " + std::to_string(f.y + f.h / 2) +
            " click 1");
    return b_->wait_for([](std::string_view l) { return l.find("\\\"clicked\\\"") != l.npos; }, 1500ms)
        .has_value();
  };
  sync();
  EXPECT_TRUE(click());
  send("WINOP clickthrough 1");
  sync();
  EXPECT_FALSE(click());
  send("WINOP clickthrough 0");
  sync();
  EXPECT_TRUE(click());
}

// A panel along the bottom leaves a work area 500 pixels high; the window
// manager lets windows lie over it (but not far off the screen, and not a
// title bar: the window here has none).
TEST_F(MainWindow, RescueBringsBackAWindowLeftUnderAPanel) {
  // The panel's tool finds the X server through DISPLAY.
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", desk_.display().c_str(), 1);
  TestDesktop panel("", "");
  if (display.empty()) {
    ::unsetenv("DISPLAY");
  } else {
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  ASSERT_TRUE(panel.run("dock 300"));
  send("CHROME 0");
  send("WINOP pxsize 400 200");
  Rect f = frame_when([](Rect g) { return g.w < 500; });
  auto place = [&](int top) {
    send("WINOP pos 100 " + std::to_string(top));
    return frame_when([&](Rect g) { return g.y == top; }).y;
  };
  // 30 pixels of it in the work area: left alone.
  ASSERT_EQ(place(470), 470);
  send("WINOP onscreen");
  sync();
  EXPECT_EQ(frame().y, 470);
  // 20 pixels: moved wholly into the work area.
  ASSERT_EQ(place(480), 480);
  send("WINOP onscreen");
  EXPECT_EQ(frame_when([](Rect g) { return g.y != 480; }).y, 500 - f.h);

  // The panel coming back rescues the windows it covers, unless rescue is off.
  ASSERT_TRUE(panel.run("undock"));
  ASSERT_EQ(place(490), 490);
  send("WINOP rescue 0");
  sync();
  ASSERT_TRUE(panel.run("dock 300"));
  ASSERT_TRUE(b_->wait_for("SYS screens", 10s));
  EXPECT_EQ(frame().y, 490);
  ASSERT_TRUE(panel.run("undock"));
  ASSERT_TRUE(b_->wait_for("SYS screens", 10s));
  send("WINOP rescue 1");
  sync();
  ASSERT_TRUE(panel.run("dock 300"));
  EXPECT_EQ(frame_when([](Rect g) { return g.y != 490; }).y, 500 - f.h);
}

TEST_F(MainWindow, ZoomFactorScalesThePage) {
  auto width = [&] {
    static int n = 0;
    std::string tag = "w" + std::to_string(++n);
    send("EVAL report('" + tag + "', innerWidth)");
    auto l = b_->wait_for([&](std::string_view l) { return l.find("\\\"" + tag + "\\\"") != l.npos; }, 10s);
    auto v = l ? l->find("\\\"v\\\":") : std::string::npos;
    return v == std::string::npos ? -1 : std::atoi(l->c_str() + v + 6);
  };
  int w = width();
  ASSERT_GT(w, 0);
  send("WINOP zoomfactor 2");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return width() == w / 2; }));
  send("WINOP zoomfactor -1");
  send("WINOP zoomfactor x");
  send("WINOP zoomfactor 1");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return width() == w; }));
}

TEST_F(MainWindow, HideOnCloseNeedsAWayBack) {
  // Nothing brings a hidden main window back here: it closes.
  send("WINOP hideonclose 1");
  sync();
  close_by_hand(desk_, win_);
  EXPECT_EQ(b_->wait_exit(10s), 0);

  // Started as an accessory (off the taskbar, shown by the backend), the
  // backend is the way back: closing hides it.
  b_.reset();
  start({{"VELMOR_ACTIVATION", "accessory"}}, false);
  send("WINOP show");
  ASSERT_TRUE(b_->wait_for(focused("main"), 10s));
  find_window();
  EXPECT_TRUE(desk_.has_state(win_, "SKIP_TASKBAR"));
  send("WINOP hideonclose 1");
  sync();
  close_by_hand(desk_, win_);
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return !desk_.mapped(win_); }));
  EXPECT_FALSE(b_->wait_exit(500ms));
  send("WINOP show");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.mapped(win_); }));
  // Off again: the close button closes.
  send("WINOP hideonclose 0");
  sync();
  close_by_hand(desk_, win_);
  EXPECT_EQ(b_->wait_exit(10s), 0);
}

// A window held back at start (VELMOR_DEFER_SHOW) that the backend shows is
// not shown again by the start-up timer after the backend hid it.
TEST_F(MainWindow, ShowCancelsTheDeferredFirstShow) {
  b_.reset();
  start({{"VELMOR_DEFER_SHOW", "1"}}, false);
  auto visible = [&] { return !desk_.x("xdotool search --onlyvisible --name '^" + title_ + "$'").empty(); };
  EXPECT_FALSE(visible());
  send("WINOP show 0");
  find_window();
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.mapped(win_); }));
  send("WINOP hide");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return !desk_.mapped(win_); }));
  // Past the start-up timer (3 s from the start): it stays hidden.
  EXPECT_TRUE(never_within(3500ms, [&] { return desk_.mapped(win_); }));
  EXPECT_FALSE(win_state()["visible"].as_bool(true));
}

// Secondary windows beside the main window: the same operations, the
// main-only rows doing nothing, and frameless windows resized from the
// page library's grips.
class SecondaryWindow : public MainWindow {
 protected:
  // WINOPEN id, page, title (the id prefixed), size, frame; waits for the
  // window's page.
  std::string open(const std::string& id, const std::string& page, bool framed = true) {
    std::string title = title_ + "-" + id;
    send("WINOPEN " + id + "\t" + page + "\t" + title + "\t400x300\t" + (framed ? "" : "0"));
    std::string win = desk_.window(title);
    EXPECT_FALSE(win.empty());
    EXPECT_TRUE(b_->wait_for(focused(id), 20s));
    return win;
  }
};

TEST_F(SecondaryWindow, OperationsAndMainOnlyRows) {
  std::string w1 = open("w1", kProbe);
  ASSERT_FALSE(w1.empty());
  send("WINOP@w1 pos 200 150");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.frame(w1).x == 200 && desk_.frame(w1).y == 150; }))
      << str(desk_.frame(w1));

  // Geometry events, switched on through an id that names no window.
  send("WINOP@nosuch geom 1");
  send("WINOP@w1 pos 260 180");
  EXPECT_TRUE(b_->wait_for("WINGEOM w1", 10s));

  // Every "fullscreen..." text maximises a secondary window, or restores it.
  for (const char* op : {"fullscreen 0", "fullscreen"}) {
    SCOPED_TRACE(op);
    send(std::string("WINOP@w1 ") + op);
    ASSERT_TRUE(b_->wait_for(state("w1", R"("maximized":true)"), 10s));
    EXPECT_FALSE(desk_.has_state(w1, "FULLSCREEN"));
    send(std::string("WINOP@w1 ") + op);
    ASSERT_TRUE(b_->wait_for(state("w1", R"("maximized":false)"), 10s));
  }

  // Restored quietly the window does not take the focus; shown, it does.
  send("WINOP@w1 minimize");
  ASSERT_TRUE(b_->wait_for(state("w1", R"("minimized":true)"), 10s));
  send("WINOP@w1 show 0");
  auto restored = b_->wait_for(state("w1", R"("minimized":false)"), 10s);
  ASSERT_TRUE(restored);
  EXPECT_NE(restored->find(R"("focused":false)"), std::string::npos) << *restored;
  sync();
  EXPECT_FALSE(desk_.has_state(w1, "HIDDEN"));
  send("WINOP@w1 minimize");
  ASSERT_TRUE(b_->wait_for(state("w1", R"("minimized":true)"), 10s));
  send("WINOP@w1 show");
  ASSERT_TRUE(b_->wait_for(focused("w1"), 10s));

  // Its own minimum, which the backend's sizes may go below.
  send("WINOP@w1 minsize 350x280");
  send("SIZE@w1 200 150");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.client(w1).w == 200; })) << str(desk_.client(w1));
  EXPECT_EQ(desk_.client(w1).h, 150);
  EXPECT_NE(desk_.prop(w1, "WM_NORMAL_HINTS").find("minimum size"), std::string::npos);

  // CHROME with only the menu-bar field changes nothing visible.
  Rect before = desk_.frame(w1);
  send("CHROME@w1 \t\t\t\t\t\t0");
  sync();
  EXPECT_EQ(str(desk_.frame(w1)), str(before));
  EXPECT_EQ(controls("w1"), R"(["close","minimize","maximize"])");

  // Its own buttons and stacking, as applied, in GET win:w1; the main
  // window keeps its own.
  send("CHROME@w1 \tclose,minimize");
  EXPECT_EQ(controls("w1"), R"(["close","minimize"])");
  send("CHROME@w1 \tnone");
  EXPECT_EQ(controls("w1"), "[]");
  send("WINOP@w1 ontop 1");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.has_state(w1, "ABOVE"); }));
  EXPECT_TRUE(win_state("w1")["alwaysOnTop"].as_bool());
  EXPECT_FALSE(win_state()["alwaysOnTop"].as_bool(true));
  EXPECT_EQ(controls(), R"(["close","minimize","maximize"])");
  send("WINOP@w1 ontop 0");
  EXPECT_FALSE(win_state("w1")["alwaysOnTop"].as_bool(true));

  // Main-only rows: a click still lands, and closing the main window still
  // ends the launcher although w1 would be a way back.
  send("WINOP@w1 clickthrough 1");
  send("WINOP@w1 presence 0");
  send("WINOP@w1 hideonclose 1");
  sync();
  EXPECT_FALSE(desk_.has_state(win_, "SKIP_TASKBAR"));
  close_by_hand(desk_, win_);
  EXPECT_EQ(b_->wait_exit(10s), 0);
}

TEST_F(SecondaryWindow, FramelessWindowsResizeFromThePageGrips) {
  // The page library asks for the window's state and mounts its grips in a
  // frameless window; a press on a grip asks for the resize.
  b_->on_call([](std::string_view, std::string_view params) {
    auto call = velmor::peer::parse_page_call(params);
    std::string answer = call && call->method == "win.getState" ? R"({"chrome":{"frame":false}})" : "null";
    return std::optional<std::pair<int, std::string>>(std::pair(0, answer));
  });
  std::string blank = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/velm/blank.html";
  std::string w2 = open("w2", blank, false);
  ASSERT_FALSE(w2.empty());
  send("WINOP@w2 pos 100 100");
  Rect f;
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return (f = desk_.frame(w2)).x == 100; }));
  EXPECT_EQ(f.w, 400);  // no frame at all
  send("WINOP center");  // the main window out of the way: it is centred
  bool grips = PrivateDesktop::eventually([&] {
    send("EVAL@w2 if (document.getElementById('__velmGrips')) window.__invoke('{\"method\":\"grips\"}')");
    return b_->wait_for([](std::string_view l) { return l.starts_with("CALL w2:") && l.find("grips") != l.npos; },
                        200ms)
        .has_value();
  });
  ASSERT_TRUE(grips) << "no grips in the frameless window";

  desk_.x("xdotool mousemove " + std::to_string(f.x + f.w - 2) + " " + std::to_string(f.y + f.h - 2) +
          " mousedown 1");
  auto call = b_->wait_for(
      [](std::string_view l) { return l.starts_with("CALL w2:") && l.find(R"(\"method\":\"win.startResize\")") != l.npos; }, 10s);
  ASSERT_TRUE(call) << "no grip in the frameless window";
  EXPECT_NE(call->find(R"(\"edge\":\"se\")"), std::string::npos) << *call;
  send("RESIZEWIN@w2 se");
  sync();
  desk_.x("xdotool mousemove_relative -- 40 30");
  PrivateDesktop::eventually([&] { return desk_.frame(w2).w == f.w + 40; });  // the resize follows the pointer
  desk_.x("xdotool mousemove_relative -- 40 30 mouseup 1");
  Rect r;
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return (r = desk_.frame(w2)).w == f.w + 80; })) << str(r);
  EXPECT_EQ(r.h, f.h + 60);
  EXPECT_EQ(r.x, f.x);

  // And moved by request while the button is down. The resize loop counts
  // as running until the launcher has seen the button up, and a request
  // during a running loop is ignored: let it see the release first.
  sync();
  desk_.x("xdotool mousemove " + std::to_string(r.x + 200) + " " + std::to_string(r.y + 100) + " mousedown 1");
  sync();
  send("DRAGWIN@w2");
  sync();
  desk_.x("xdotool mousemove_relative -- 30 20");
  PrivateDesktop::eventually([&] { return desk_.frame(w2).x == r.x + 30; });  // the move follows the pointer
  desk_.x("xdotool mousemove_relative -- 30 20 mouseup 1");
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.frame(w2).x == r.x + 60; })) << str(desk_.frame(w2));
  EXPECT_EQ(desk_.frame(w2).y, r.y + 40);
}

// CHROME turns the page background of a window with an alpha channel
// transparent and back to opaque white. (No compositor here: what is see-
// through reads back as black.)
TEST_F(SecondaryWindow, ChromeSwitchesThePageBackground) {
  std::string blank = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/velm/blank.html";
  std::string title = title_ + "-t1";
  send("WINOPEN t1\t" + blank + "\t" + title + "\t400x300\t\t\t1");
  std::string win = desk_.window(title);
  ASSERT_FALSE(win.empty());
  // import waits for a click when it cannot find the window: never let it
  // (and look the window up again each time).
  auto colour = [&] {
    return desk_.x("timeout 10 import -window " + desk_.window(title) + " png:- | convert png:- -alpha off -gravity center "
                   "-crop 10x10+0+0 -scale 1x1! -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:-");
  };
  auto becomes = [&](const std::string& want) {
    std::string c;
    bool ok = PrivateDesktop::eventually([&] { return (c = colour()) == want; });
    EXPECT_TRUE(ok) << c << " instead of " << want;
  };
  becomes("0,0,0");
  send("CHROME@t1 \t\t0");
  becomes("255,255,255");
  send("CHROME@t1 \t\t1");
  becomes("0,0,0");
}

// Without a main window, "hide" and "show" for the main window's id hide
// and show every secondary window as a group.
TEST(NoMainWindow, HideAndShowTheSecondaryWindowsAsAGroup) {
  PrivateDesktop desk;
  std::string title = "nomain-" + std::to_string(::getpid());
  auto o = desk.launch(kProbe, title);
  o.env.emplace_back("VELMOR_NO_MAIN_WINDOW", "1");
  Backend b(o);
  b.on_call([](std::string_view, std::string_view) { return std::pair(0, std::string("null")); });
  std::map<std::string, std::string> wins;
  for (const char* id : {"a", "b"}) {
    ASSERT_TRUE(b.send(std::string("WINOPEN ") + id + "\t" + kProbe + "\t" + title + "-" + id));
    wins[id] = desk.window(title + "-" + id);
    ASSERT_FALSE(wins[id].empty());
  }
  auto mapped = [&](const char* id) { return desk.mapped(wins[id]); };
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return mapped("a") && mapped("b"); }));

  for (const char* ignored : {"WINOP hidewin", "WINOP hide ", "WINOP minimize", "WINOP center", "WINOP rescue 0"})
    ASSERT_TRUE(b.send(ignored));
  ASSERT_TRUE(b.send("WINOP hide"));
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return !mapped("a") && !mapped("b"); }));
  ASSERT_TRUE(b.send("WINOP@main show"));
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return mapped("a") && mapped("b"); }));
  // The last of them comes to the front.
  EXPECT_TRUE(b.wait_for([](std::string_view l) { return l.starts_with("WINSTATE b ") && l.find("\"focused\":true") != l.npos; }, 10s));

  // The list is used once: a window hidden on its own stays hidden.
  ASSERT_TRUE(b.send("WINOP@a hide"));
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return !mapped("a"); }));
  ASSERT_TRUE(b.send("WINOP show 0"));
  ASSERT_TRUE(b.send("WINOP@b center"));
  // Once the launcher has answered a query sent after them, and the window
  // manager has handled what it asked, the two are as they will stay.
  ASSERT_TRUE(b.send("GET qv win:a"));
  auto a = b.wait_for("GOT qv ", 10s);
  ASSERT_TRUE(a);
  EXPECT_NE(a->find("\"visible\":false"), std::string::npos) << *a;
  ASSERT_TRUE(desk.wm_round_trip());
  EXPECT_FALSE(mapped("a"));
  EXPECT_TRUE(mapped("b"));
}

// The two-monitor session: DUMMY0 1280x800 at 0,0 and DUMMY1 1024x768 at
// 1280,0, both at scale 1.
class TwoMonitorsWindow : public MainWindow {
 protected:
  TwoMonitorsWindow() : MainWindow(PrivateDesktop::Session{}) {}
  void SetUp() override {
    if (!two_monitor_session()) GTEST_SKIP() << "needs the two-monitor session (VELMOR_SESSION_MONITORS=2)";
    start();
  }
};

TEST_F(TwoMonitorsWindow, OperationsReachTheOtherScreen) {
  send("WINOP spos 1 10 20");
  Rect r = frame_when([](Rect f) { return f.x == 1290; });
  EXPECT_EQ(r.x, 1290);
  EXPECT_EQ(r.y, 20);
  ASSERT_TRUE(b_->wait_for(state("main", R"("screenId":1)"), 10s));

  send("WINOP center");
  r = frame_when([&](Rect f) { return f.x != 1290; });
  EXPECT_EQ(r.x, 1280 + (1024 - r.w) / 2);
  EXPECT_EQ(r.y, (768 - r.h) / 2);

  // A desktop point on the first screen.
  send("WINOP pos 100 50");
  r = frame_when([](Rect f) { return f.x == 100; });
  EXPECT_EQ(r.y, 50);
  ASSERT_TRUE(b_->wait_for(state("main", R"("screenId":0)"), 10s));

  send("WINOP fsscreen 1");
  ASSERT_TRUE(b_->wait_for(state("main", R"("fullscreen":true)"), 10s));
  EXPECT_EQ(str(frame_when([](Rect f) { return f.x == 1280 && f.w == 1024; })), "1280,0 1024x768");
  send("WINOP fsscreen 0");
  EXPECT_EQ(str(frame_when([](Rect f) { return f.x == 0 && f.w == 1280; })), "0,0 1280x800");
  send("WINOP fsscreen 2");  // no third screen: nothing
  sync();
  EXPECT_EQ(str(frame()), "0,0 1280x800");
  send("WINOP fullscreen 0");
  ASSERT_TRUE(b_->wait_for(state("main", R"("fullscreen":false)"), 10s));

  // A secondary window is maximised on the screen instead.
  std::string title = title_ + "-w1";
  send("WINOPEN w1\t" + kProbe + "\t" + title + "\t300x200");
  std::string w1 = desk_.window(title);
  ASSERT_FALSE(w1.empty());
  send("WINOP@w1 fsscreen 1");
  EXPECT_TRUE(b_->wait_for(
      [](std::string_view l) {
        return l.starts_with("WINSTATE w1 ") && l.find(R"("maximized":true)") != l.npos &&
               l.find(R"("screenId":1)") != l.npos;
      },
      10s));
  Rect m;
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return (m = desk_.frame(w1)).x == 1280 && m.w == 1024; })) << str(m);
}

}  // namespace
