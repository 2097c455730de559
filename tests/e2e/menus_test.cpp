// Menus against the real launcher on a desktop of the test's own: the menu
// bar with its accelerators and patches, the context menu, all driven by
// real key and pointer events (XTest, through xdotool) and read back as the
// events the backend hears and the pixels a person would see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "desktop_util.h"
#include "launcher/text.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

const std::string kInput = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/menus/input.html";

class Menus : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void start(std::vector<std::pair<std::string, std::string>> env = {}) {
    b_.reset();
    auto o = desk_.launch(kInput, title_);
    for (auto& e : env) o.env.push_back(std::move(e));
    b_.emplace(std::move(o));
    b_->on_call([](std::string_view, std::string_view) { return std::pair(0, std::string("null")); });
    ASSERT_TRUE(b_->wait_for([](std::string_view l) { return l.find("\\\"ready\\\"") != l.npos; }, 20s));
    win_ = desk_.window(title_);
    ASSERT_FALSE(win_.empty());
    ASSERT_TRUE(PrivateDesktop::eventually([&] { return desk_.mapped(win_); }));
  }

  void TearDown() override {
    if (!b_) return;
    std::string err = b_->stderr_text();
    for (std::size_t at = 0; at < err.size();) {
      std::size_t nl = std::min(err.find('\n', at), err.size());
      std::string_view l(err.data() + at, nl - at);
      EXPECT_FALSE(l.starts_with("(velmor") && (l.find("CRITICAL") != l.npos || l.find("WARNING") != l.npos)) << l;
      at = nl + 1;
    }
  }

  void send(const std::string& line) { ASSERT_TRUE(b_->send(line)); }
  void send_all(std::initializer_list<const char*> lines) {
    for (const char* l : lines) send(l);
  }

  // Every command sent so far has run once a page call made after them
  // comes back.
  void sync() {
    std::string tag = "sync" + std::to_string(++seq_);
    send("EVAL report('" + tag + "', 1)");
    ASSERT_TRUE(b_->wait_for([&](std::string_view l) { return l.find("\\\"" + tag + "\\\"") != l.npos; }, 20s));
    // And the window manager has carried out what the launcher asked.
    ASSERT_TRUE(desk_.wm_round_trip());
  }

  // Keys typed into the focused window.
  void key(const std::string& keys) { desk_.x("xdotool key --clearmodifiers " + keys); }
  // Mouse at a point of the window's client area. xdotool's --sync waits
  // for a motion, which never comes when the pointer is already there (it
  // gives up after 15 s): a second click at the same point moves nothing.
  void click(int x, int y, int button = 1) {
    const std::string move = pointer_ == std::pair(x, y) ? ""
                             : "mousemove --sync --window " + win_ + " " + std::to_string(x) + " " +
                                   std::to_string(y) + " ";
    pointer_ = std::pair(x, y);
    desk_.x("xdotool " + move + "click " + std::to_string(button));
  }

  // The next line that begins with `prefix`, or nothing within `t`.
  std::optional<std::string> next(const std::string& prefix, std::chrono::milliseconds t = 5s) {
    return b_->wait_for([&](std::string_view l) { return l.starts_with(prefix); }, t);
  }
  // Whether the page saw the key `k` (as "ctrl+o"): the page reports every
  // key press, and a marker key pressed after it bounds the wait.
  bool page_saw(const std::string& k) {
    key("F2");
    bool seen = false;
    b_->wait_for(
        [&](std::string_view l) {
          if (l.find("\\\"key\\\"") == l.npos) return false;
          if (l.find("\\\"" + k + "\\\"") != l.npos) seen = true;
          return l.find("\\\"f2\\\"") != l.npos;
        },
        5s);
    return seen;
  }

  // The colour at a point of the window, as #rrggbb.
  std::string pixel(int x, int y) {
    std::string out = desk_.x("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                              " -depth 8 txt:- | tail -1");
    auto h = out.find('#');
    std::string c = h == std::string::npos ? "" : out.substr(h, 7);
    for (char& ch : c) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return c;
  }
  Rect client_origin() {
    std::string info = desk_.x("xwininfo -id " + win_);
    Rect r;
    auto at = [&](const char* label) {
      auto p = info.find(label);
      return p == std::string::npos ? 0 : std::atoi(info.c_str() + p + std::strlen(label));
    };
    r.x = at("Absolute upper-left X:");
    r.y = at("Absolute upper-left Y:");
    r.w = at("Width:");
    r.h = at("Height:");
    return r;
  }

  PrivateDesktop desk_;
  std::string title_ = "menus-" + std::to_string(::getpid());
  std::optional<Backend> b_;
  std::string win_;
  std::optional<std::pair<int, int>> pointer_;  // where click() left the pointer
  int seq_ = 0;
};


TEST_F(Menus, MenuBarClicksAcceleratorsAndPatches) {
  Rect before = desk_.client(win_);
  send_all({"MENUBEGIN", "ITEM dropped", "MENU File", "ITEM open\tOpen\tcmd+o", "ITEM quiet\tQuiet\tctrl+q\td",
            "ITEM shout\tShout\tcmd+shift+s", "SEP", "SUB more\tMore", "ITEM deep\tDeep", "SUBEND",
            "SUB lost", "ITEM never", "MENUROLE edit", "ROLEITEM standard", "MENUROLE edit", "ITEM x",
            "MENUROLE window", "ITEM y", "MENUEND"});
  sync();
  // The window grew by the bar: the page keeps its size.
  Rect after;
  PrivateDesktop::eventually([&] { return (after = desk_.client(win_)).h > before.h + 10; });
  EXPECT_EQ(after.w, before.w);
  EXPECT_GT(after.h, before.h + 10);
  int bar = after.h - before.h;

  // Accelerators are taken before the page sees them; a disabled item
  // swallows its key without an event; other keys reach the page.
  key("ctrl+o");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU open");
  key("ctrl+shift+s");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU shout");
  key("ctrl+q");
  EXPECT_FALSE(page_saw("ctrl+q"));
  key("ctrl+o");
  EXPECT_FALSE(page_saw("ctrl+o"));
  key("ctrl+s");  // Shout needs Shift
  EXPECT_TRUE(page_saw("ctrl+s"));
  key("ctrl+p");
  EXPECT_TRUE(page_saw("ctrl+p"));

  // The mouse: File, then its first item.
  // A menu that opens is one more window on the screen.
  auto shown_windows = [&] {
    std::string ids = desk_.x("xdotool search --onlyvisible --maxdepth 1 --name ''");
    return std::count(ids.begin(), ids.end(), '\n') + (ids.empty() ? 0 : 1);
  };
  const auto closed = shown_windows();
  auto file_menu_open = [&] { return shown_windows() > closed; };
  click(20, bar / 2);
  EXPECT_TRUE(PrivateDesktop::eventually(file_menu_open)) << "the File menu did not open";
  desk_.x("import -window root /tmp/velmor-menus-bar.png");
  desk_.x("xdotool mousemove --sync --window " + win_ + " 40 " + std::to_string(bar + 14) +
          " mousemove_relative --sync 5 0");
  pointer_.reset();
  desk_.x("xdotool click 1");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU open");

  // Keyboard navigation: F10 opens the bar.
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return !file_menu_open(); })) << "the File menu stayed open";
  key("F10");
  EXPECT_TRUE(PrivateDesktop::eventually(file_menu_open)) << "F10 did not open the File menu";
  key("Down Return");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU open");

  // Disabled by a patch: no event; enabled again: events again.
  send("MENUUPD open\tReopen\t\t0");
  sync();
  key("ctrl+o");
  EXPECT_FALSE(next("MENU ", 1s));
  EXPECT_FALSE(page_saw("ctrl+o"));
  send("MENUUPD open\t\t\t1");
  sync();
  key("ctrl+o");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU open");

  // An own menu replaces the app menu in this window; the reset brings it
  // back. Bad targets are dropped.
  send_all({"MENUBEGIN@main", "MENU Mine", "ITEM mine\tMine\tcmd+o", "MENUEND", "MENUBEGIN@nosuch", "MENU X",
            "ITEM x\tX\tcmd+o", "MENUEND", "MENURESET@nosuch", "MENUUPD@nosuch mine\tGone"});
  sync();
  key("ctrl+o");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU mine");
  send("MENUBEGIN");  // app menu changes leave the own menu alone
  send_all({"MENU File", "ITEM open2\tOpen\tcmd+o", "MENUEND"});
  sync();
  key("ctrl+o");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU mine");
  send("MENURESET@main");
  sync();
  key("ctrl+o");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU open2");

  // An empty app menu takes the bar away, and the window shrinks back.
  send_all({"MENUBEGIN", "MENUEND"});
  sync();
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.client(win_).h == before.h; }));
  key("ctrl+o");
  EXPECT_TRUE(page_saw("ctrl+o"));
  EXPECT_FALSE(b_->wait_exit(0ms));
}

TEST_F(Menus, ContextMenuReplacesSuppressesAndComesBack) {
  // The point of the page right-clicked, and one a menu opened there covers.
  constexpr int x = 100, y = 300;
  Rect o = client_origin();
  // A menu opened at the point covers the page below it.
  auto covered_at = [&](int at_x, int at_y) { return pixel(o.x + at_x + 30, o.y + at_y + 62) != "#00c000"; };
  auto menu_shows_at = [&](int at_x, int at_y) {
    return PrivateDesktop::eventually([&] { return covered_at(at_x, at_y); });
  };
  auto menu_shows = [&] { return menu_shows_at(x, y); };
  auto menu_closes = [&] { return PrivateDesktop::eventually([&] { return !covered_at(x, y); }); };
  // As long as a menu takes to open.
  auto no_menu_opens = [&] { return never_within(600ms, [&] { return covered_at(x, y); }); };
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return pixel(o.x + x + 30, o.y + y + 62) == "#00c000"; }));

  send_all({"CTXBEGIN", "ITEM copy-link\tCopy link", "ITEM off\tOff\t\td", "SUB more", "ITEM deep", "SUBEND",
            "ROLEITEM standard", "ROLEITEM nosuch", "CTXEND"});
  sync();
  click(x, y, 3);
  EXPECT_TRUE(menu_shows());
  desk_.x("import -window root /tmp/velmor-menus-context.png");
  key("Down Return");
  EXPECT_EQ(next("CTX ").value_or(""), "CTX copy-link");
  EXPECT_TRUE(menu_closes());

  // A disabled item gives nothing (keyboard navigation skips it; a click
  // on it does nothing).
  click(x, y, 3);
  ASSERT_TRUE(menu_shows());
  click(x + 30, y + 12 + 24);
  EXPECT_FALSE(next("CTX ", 1s));
  key("Escape");

  // A role runs in the page it was opened over: Select All, the last item.
  click(400, 230, 3);  // the text area
  ASSERT_TRUE(menu_shows_at(400, 230));
  key("Up Return");
  sync();
  send("EVAL report('sel', [t.selectionStart, t.selectionEnd])");
  EXPECT_TRUE(b_->wait_for([](std::string_view l) { return l.find("[0,5]") != l.npos; }, 5s));
  EXPECT_FALSE(next("CTX ", 500ms));

  // Suppressed with no custom menu: nothing opens; allowed again: the
  // page's own menu.
  send_all({"CTXSUPPRESS 1", "CTXCLEAR"});
  sync();
  click(x, y, 3);
  EXPECT_TRUE(no_menu_opens());
  send("CTXSUPPRESS 0");
  sync();
  click(x, y, 3);
  EXPECT_TRUE(menu_shows());
  key("Escape");
  // An empty block is the same as CTXCLEAR.
  send_all({"CTXSUPPRESS 1", "CTXBEGIN", "CTXEND"});
  sync();
  click(x, y, 3);
  EXPECT_TRUE(no_menu_opens());
}

TEST_F(Menus, SecondaryWindowsHaveBarsOfTheirOwn) {
  send_all({"MENUBEGIN", "MENU File", "ITEM open\tOpen\tcmd+o", "MENUEND"});
  send("WINOPEN w2\t" + kInput + "\t" + title_ + "-w2\t500x300");
  send("WINOPEN w3\t" + kInput + "\t" + title_ + "-w3\t500x300\t\t\t\t\t\t\t\t\t0");
  send("WINOPEN w4\t" + kInput + "\t" + title_ + "-w4\t500x300\t0");  // frameless
  send("WINOPEN w5\t" + kInput + "\t" + title_ + "-w5\t500x300\t\t\t1");  // transparent
  std::string w2 = desk_.window(title_ + "-w2"), w3 = desk_.window(title_ + "-w3");
  ASSERT_FALSE(w2.empty());
  ASSERT_FALSE(w3.empty());
  // The page box is what was asked for; the bar comes on top of it where
  // the window may show one (a title bar, not transparent, the flag set).
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.client(w3).h == 300; }));
  for (const char* other : {"-w4", "-w5"}) {
    std::string w = desk_.window(title_ + other);
    ASSERT_FALSE(w.empty()) << other;
    EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.client(w).h == 300; })) << other;
  }
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return desk_.client(w2).h > 310; }));

  // Keys pressed once the launcher itself sees the window `id` (X id `win`) focused.
  auto press_in = [&](const std::string& win, const std::string& keys) {
    const std::string id = win == win_ ? "main" : "w2";
    desk_.x("xdotool windowactivate --sync " + win);
    EXPECT_TRUE(PrivateDesktop::eventually([&] {
      const std::string q = "fq" + std::to_string(++seq_);
      send("GET " + q + " win:" + id);
      auto got = b_->wait_for("GOT " + q + " ", 10s);
      return got && got->find("\"focused\":true") != std::string::npos;
    })) << id << " is not focused";
    key(keys);
  };
  press_in(w2, "ctrl+o");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU open");

  // Its own menu, and the main window keeps the app menu.
  send_all({"MENUBEGIN@w2", "MENU Mine", "ITEM mine\tMine\tcmd+o", "MENUEND"});
  sync();
  press_in(w2, "ctrl+o");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU mine");
  press_in(win_, "ctrl+o");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU open");
  // A patch for w2 changes only w2's own menu.
  send("MENUUPD@w2 mine\t\t\t0");
  sync();
  press_in(w2, "ctrl+o");
  EXPECT_FALSE(next("MENU ", 1s));

  // Closed: its entries go with it; the rest carries on.
  send("WINCLOSE w2");
  ASSERT_TRUE(next("WINCLOSED w2", 10s));
  send_all({"MENUUPD mine\tGone", "MENUBEGIN@w2", "MENU X", "MENUEND", "MENURESET@w2"});
  press_in(win_, "ctrl+o");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU open");
}

TEST_F(Menus, BadBlocksAndHugeMenusLeaveTheLauncherWorking) {
  // Item lines outside a block, a second MENUBEGIN inside one (it starts
  // the block again), a submenu never closed, unknown roles, SUBEND at the
  // bottom.
  send_all({"ITEM stray\tStray\tcmd+j", "SEP", "SUBEND", "ROLEITEM copy", "MENUBEGIN", "MENU A",
            "ITEM first\tFirst\tcmd+j", "MENUBEGIN", "MENU B", "ITEM second\tSecond\tcmd+j", "SUBEND",
            "ROLEITEM nosuch", "MENUROLE nosuch", "ITEM hidden\tHidden\tcmd+u", "MENU C", "SUB open",
            "SUB deeper", "ITEM lost\tLost\tcmd+l", "MENUEND"});
  sync();
  key("ctrl+j");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU second");
  key("ctrl+l");
  EXPECT_TRUE(page_saw("ctrl+l"));  // dropped with its unclosed submenu
  key("ctrl+u");
  EXPECT_TRUE(page_saw("ctrl+u"));  // a menu with an unknown role never shows

  // 10 000 items in nested submenus.
  ASSERT_TRUE(b_->send("MENUBEGIN"));
  ASSERT_TRUE(b_->send("MENU Big"));
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(b_->send("SUB s" + std::to_string(i)));
    for (int j = 0; j < 100; ++j) ASSERT_TRUE(b_->send("ITEM i" + std::to_string(i * 100 + j)));
    ASSERT_TRUE(b_->send("SUBEND"));
  }
  send_all({"ITEM last\tLast\tcmd+k", "MENUEND"});
  sync();
  key("ctrl+k");
  EXPECT_EQ(next("MENU ", 20s).value_or(""), "MENU last");

  // A block that never ends shows nothing and keeps the bar as it was;
  // its lines are still read as part of it.
  send_all({"MENUBEGIN", "MENU Never", "ITEM never\tNever\tcmd+k", "MENUUPD last\tStill", "MENUUPD", "MENUUPD@",
            "MENUUPD@main", "MENURESET@", "CTXSUPPRESS", "HKUNREG "});
  sync();
  key("ctrl+k");
  EXPECT_EQ(next("MENU ").value_or(""), "MENU last");
  EXPECT_FALSE(b_->wait_exit(0ms));
}

TEST_F(Menus, F12OpensTheDeveloperToolsOnlyInDebugMode) {
  key("F12");
  EXPECT_TRUE(page_saw("f12"));
  ASSERT_NO_FATAL_FAILURE(start({{"VELMOR_DEBUG", "1"}}));
  desk_.x("xdotool windowactivate --sync " + win_);
  key("F12");
  EXPECT_FALSE(page_saw("f12"));
  // The inspector opens in a window of its own.
  EXPECT_TRUE(PrivateDesktop::eventually(
      [&] { return !desk_.x("xdotool search --onlyvisible --name 'Web Inspector'").empty(); }));
}

}  // namespace
