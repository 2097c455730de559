// Global hotkeys and typed keystrokes against the real launcher on a
// desktop of the test's own: key grabs on the root window answered while
// another X client has the focus, a rival client's grab refused, and
// keystrokes typed through XTest into the focused page.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "desktop_services.h"
#include "desktop_util.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

const std::string kInput = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/pages/menus/input.html";

class Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.emplace(desk_.launch(kInput, title_));
    b_->on_call([](std::string_view, std::string_view) { return std::pair(0, std::string("null")); });
    ASSERT_TRUE(b_->wait_for([](std::string_view l) { return l.find("\\\"ready\\\"") != l.npos; }, 20s));
    win_ = desk_.window(title_);
    ASSERT_FALSE(win_.empty());
  }

  std::string ask(const std::string& line) {
    std::string id = line.substr(line.find(' ') + 1);
    id = id.substr(0, id.find(' '));
    EXPECT_TRUE(b_->send(line));
    auto got = b_->wait_for("GOT " + id + " ", 10s);
    return got ? got->substr(5 + id.size()) : "<none>";
  }
  void key(const std::string& keys) { desk_.x("xdotool key --clearmodifiers " + keys); }
  std::optional<std::string> hotkey(std::chrono::milliseconds t = 5s) {
    return b_->wait_for([](std::string_view l) { return l.starts_with("HOTKEY"); }, t);
  }
  // Another X client with the focus.
  void focus_elsewhere() {
    other_.emplace(std::vector<std::string>{"xmessage", "-title", title_ + "-other", "other"},
                   std::vector<std::pair<std::string, std::string>>{{"DISPLAY", desk_.display()}});
    std::string w = desk_.window(title_ + "-other");
    ASSERT_FALSE(w.empty());
    desk_.x("xdotool windowactivate --sync " + w);
    // The launcher has seen its window lose the focus.
    ASSERT_TRUE(eventually([&] { return !launcher_focused(); })) << "the launcher still reports the focus";
  }
  // Whether the launcher reports its window as focused (GET win).
  bool launcher_focused() {
    static int n = 0;
    return ask("GET fq" + std::to_string(++n) + " win").find("\"focused\":true") != std::string::npos;
  }
  // What the page reports for `expr` (JSON of the report's params).
  std::string page_value(const std::string& expr) {
    static int n = 0;
    std::string tag = "v" + std::to_string(++n);
    EXPECT_TRUE(b_->send("EVAL report('" + tag + "', " + expr + ")"));
    auto got = b_->wait_for([&](std::string_view l) { return l.find("\\\"" + tag + "\\\"") != l.npos; }, 10s);
    return got.value_or("<none>");
  }

  PrivateDesktop desk_;
  std::string title_ = "hotkeys-" + std::to_string(::getpid());
  std::optional<Backend> b_;
  std::optional<Child> other_;
  std::string win_;
};

TEST_F(Hotkeys, FireWhileAnotherClientHasTheFocus) {
  EXPECT_EQ(ask("HKREG 1 find\tcmd+shift+k"), R"({"ok":true})");
  focus_elsewhere();
  key("ctrl+shift+k");
  EXPECT_EQ(hotkey().value_or(""), "HOTKEY find");

  // Held down: one event however long (the X server repeats the key).
  desk_.x("xdotool keydown ctrl+shift+k sleep 1.2 keyup ctrl+shift+k");
  EXPECT_EQ(hotkey().value_or(""), "HOTKEY find");
  EXPECT_FALSE(hotkey(700ms));

  // Num Lock and Caps Lock on: still the same hotkey.
  key("Num_Lock Caps_Lock");
  key("ctrl+shift+k");
  EXPECT_EQ(hotkey().value_or(""), "HOTKEY find");
  key("Num_Lock Caps_Lock");

  // The same name again replaces the combination.
  EXPECT_EQ(ask("HKREG 2 find\talt+f9"), R"({"ok":true})");
  key("ctrl+shift+k");
  EXPECT_FALSE(hotkey(700ms));
  key("alt+F9");
  EXPECT_EQ(hotkey().value_or(""), "HOTKEY find");

  // Removed: nothing, and the key reaches the focused client again. An
  // unknown name is not answered.
  ASSERT_TRUE(b_->send("HKUNREG find"));
  ASSERT_TRUE(b_->send("HKUNREG nosuch"));
  EXPECT_EQ(ask("HKREG 3 other\tctrl+alt+h"), R"({"ok":true})");  // after both: they have run
  key("alt+F9");
  EXPECT_FALSE(hotkey(700ms));
  for (auto& l : b_->history()) EXPECT_FALSE(l.starts_with("GOT  ")) << l;
}

TEST_F(Hotkeys, RefusalsAndCombinationsThatDoNotResolve) {
  const std::string unresolved = R"({"ok":false,"error":"needs exactly one known key plus modifiers"})";
  for (const char* combo : {"ctrl+shift", "ctrl+a+b", "ctrl+nosuch", "", "ctrl++", "ctrl+\xe2\x98\x83"})
    EXPECT_EQ(ask(std::string("HKREG 1 bad\t") + combo), unresolved) << combo;

  // Another client holds Ctrl+Alt+G.
  Child panel({VELMOR_TEST_PANEL_PATH}, {{"DISPLAY", desk_.display()}});
  ASSERT_EQ(panel.read_line(), "ready");
  panel.write_line("grab 12 g");  // ControlMask | Mod1Mask
  ASSERT_EQ(panel.read_line(), "ok");
  EXPECT_EQ(ask("HKREG 2 taken\tctrl+alt+g"),
            R"x({"ok":false,"error":"the system refused it (another app may hold it)"})x");
  EXPECT_NE(b_->stderr_text().find("velmor: hotkey \"ctrl+alt+g\" not registered: the system refused it"),
            std::string::npos);
  // A combination this launcher holds under another name is refused too.
  EXPECT_EQ(ask("HKREG 4 mine\tctrl+shift+m"), R"({"ok":true})");
  EXPECT_EQ(ask("HKREG 5 again\tshift+ctrl+m"),
            R"x({"ok":false,"error":"the system refused it (another app may hold it)"})x");
  // A refused registration leaves no grab behind: the free combinations of
  // the same key still register.
  EXPECT_EQ(ask("HKREG 3 free\tctrl+shift+g"), R"({"ok":true})");
  key("ctrl+shift+g");
  EXPECT_EQ(hotkey().value_or(""), "HOTKEY free");
  key("ctrl+shift+m");
  EXPECT_EQ(hotkey().value_or(""), "HOTKEY mine");
  EXPECT_FALSE(b_->wait_exit(0ms));
}

TEST_F(Hotkeys, KeystrokesTypeIntoTheFocusedPage) {
  desk_.x("xdotool windowactivate --sync " + win_);
  ASSERT_TRUE(b_->send("EVAL t.focus(); t.value = ''"));
  // Typed keys go to the focused window's focused element: wait for both.
  ASSERT_TRUE(eventually([&] { return launcher_focused(); }));
  ASSERT_TRUE(eventually([&] {
    return page_value("document.hasFocus() && document.activeElement === t").find("\\\"v\\\":true") != std::string::npos;
  }));
  EXPECT_EQ(ask("KEYSTROKE 1 shift+x"), R"({"ok":true,"trusted":true})");
  EXPECT_EQ(ask("KEYSTROKE 2 y"), R"({"ok":true,"trusted":true})");
  EXPECT_EQ(ask("KEYSTROKE 3 ctrl+a"), R"({"ok":true,"trusted":true})");
  EXPECT_EQ(ask("KEYSTROKE 4 ctrl+nosuch"), R"({"ok":false,"trusted":true})");
  EXPECT_EQ(ask("KEYSTROKE 5 ctrl+a+b"), R"({"ok":false,"trusted":true})");
  // The keys reach the page a moment after the X server took them.
  std::string typed;
  EXPECT_TRUE(eventually([&] {
    typed = page_value("[t.value, t.selectionStart, t.selectionEnd]");
    return typed.find(R"([\"Xy\",0,2])") != std::string::npos;
  })) << typed;
}

}  // namespace
