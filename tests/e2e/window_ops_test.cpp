// Window operations and chrome against the real launcher on a desktop of
// the test's own (Xvfb and openbox): WINOP, CHROME, DRAGWIN and RESIZEWIN
// change what the window manager shows, read back from X11, and the window
// events tell the backend about it.
#include <gtest/gtest.h>

#include <string>

#include "desktop_util.h"
#include "launcher/text.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

const std::string kProbe = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/engine/probe.html";

std::string str(Rect r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// A launcher on its own desktop, its main window found on the X server.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void start(std::vector<std::pair<std::string, std::string>> env = {}) {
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
          has_focus = has_focus || is_focused(l);
          ready = ready || l.find("\\\"ready\\\"") != l.npos;
          return has_focus && ready;
        },
        20s);
    ASSERT_TRUE(has_focus && ready) << "focused " << has_focus << ", page ready " << ready;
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
    // Give the window manager time to carry out what it was asked.
    std::this_thread::sleep_for(300ms);
  }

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
  }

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

  // No portal and no dark GTK theme in this session: a light title bar.
  EXPECT_NE(desk_.prop(win_, "_GTK_THEME_VARIANT").find("\"light\""), std::string::npos);
}

}  // namespace
