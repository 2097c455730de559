// DLG against real GTK dialogs under Xvfb: answered by the automatic
// answerer, and by keys and a click synthesised on the X server.
#include <gtest/gtest.h>

#include <thread>

#include "desktop_util.h"
#include "e2e_util.h"
#include "page_fixture.h"

using namespace e2e;
using velmor::peer::Backend;
using Clock = std::chrono::steady_clock;

namespace {

Backend with_autodlg(const std::string& mode, const std::string& title = "Dialogs") {
  auto o = launch();
  o.extra_args = {title};
  if (!mode.empty()) o.env = {{"VELMOR_TEST_AUTODLG", mode}};
  return Backend(o);
}

// Sends "DLG q<n> <text>" and returns the answer of "GOT <n> ...".
std::optional<std::string> ask(Backend& b, int n, const std::string& text, std::chrono::milliseconds timeout = 20s) {
  std::string id = std::to_string(n);
  if (!b.send("DLG q" + id + " " + text)) return std::nullopt;
  auto got = b.wait_for("GOT " + id + " ", timeout);
  if (!got) return std::nullopt;
  return got->substr(5 + id.size());
}

// A round trip through the UI loop: LOGIN without its argument is answered
// as it is read.
bool round_trip(Backend& b, const std::string& tag) {
  return b.send("LOGIN " + tag) && b.wait_for("GOT " + tag + " ", 10s).has_value();
}

// A launcher without the answerer on a desktop of the test's own, where
// the keys and clicks it synthesises reach no other test's windows.
Backend on_desktop(const PrivateDesktop& desk) { return Backend(desk.launch("about:blank", "Dialogs")); }

}  // namespace

TEST(Dialogs, AutomaticAnswers) {
  struct Case {
    const char* text;
    const char* ok;      // answer with VELMOR_TEST_AUTODLG=ok
    const char* cancel;  // with any other value
  };
  const Case cases[] = {
      {"alert\tSaved\tAll is well", "true", "true"},
      {"confirm\tDelete?\t\tDelete & close\t_Keep", "true", "false"},
      {"confirm", "true", "false"},  // empty message: the title stands in
      {"prompt\tName?\tCaf\xC3\xA9 \"quoted\"\\n", R"("Café \"quoted\"\\n")", "null"},
      {"prompt\tName?", R"("")", "null"},
      {"dir", nullptr, "null"},
      {"openmulti\tmd,txt", nullptr, "null"},
      {"open\tmd", nullptr, "null"},
      {"save\tmd\tnotes", nullptr, "null"},
  };
  for (const char* mode : {"ok", "no"}) {
    Backend b = with_autodlg(mode);
    int n = 0;
    for (const auto& c : cases) {
      const char* want = std::string(mode) == "ok" ? c.ok : c.cancel;
      if (!want) continue;
      EXPECT_EQ(ask(b, ++n, c.text), want) << mode << ": " << c.text;
    }
    EXPECT_TRUE(b.send("QUIT"));
    EXPECT_EQ(b.wait_exit(20s), 0);
  }
}

TEST(Dialogs, AcceptedFileDialogsAnswerPaths) {
  Backend b = with_autodlg("ok");
  // A name typed without an extension gets the first of the types.
  auto saved = ask(b, 1, "save\tmd,txt\tnotes");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->size() > 11 && saved->substr(saved->size() - 10) == "/notes.md\"") << *saved;
  EXPECT_EQ(saved->front(), '"');
  auto named = ask(b, 2, "save\tmd\treport.txt");
  ASSERT_TRUE(named);
  EXPECT_NE(named->find("/report.txt\""), std::string::npos) << *named;
  // The dialogs start at home: a folder dialog accepted as it opened
  // answers the home folder.
  EXPECT_EQ(ask(b, 3, "dir\tignored"), "\"" + std::string(std::getenv("HOME")) + "\"");
}

// Texts far too long to lay out, or not UTF-8: the dialog shows them cut
// and made valid, the launcher keeps serving commands, and GTK is never
// handed bytes it cannot show.
TEST(Dialogs, HugeAndInvalidTexts) {
  Backend b = with_autodlg("ok");
  std::string huge;
  for (int i = 0; i < 1 << 18; ++i) huge += "one long paragraph \xe2\x80\xa6 wraps ";  // 7.6 MB
  ASSERT_TRUE(b.send("DLG q1 confirm\t" + huge + "\t" + huge));
  // Laying out all of it would hold the UI thread far longer than this.
  ASSERT_TRUE(b.send("GET g1 windows"));
  std::string answer;
  bool served = false;
  EXPECT_TRUE(b.wait_for(
      [&](std::string_view l) {
        if (l.starts_with("GOT 1 ")) answer = l;
        served = served || l.starts_with("GOT g1 ");
        return served && !answer.empty();
      },
      20s));
  EXPECT_EQ(answer, "GOT 1 true");

  EXPECT_EQ(ask(b, 2, "alert\tSaved\xff\tin caf\xc3\tO\xffK"), "true");
  EXPECT_EQ(ask(b, 3, "confirm\tDelete\xe2\x82?\t\tYes\xc0\tNo\xff"), "true");
  // The entry starts with the text made valid, which is what comes back.
  EXPECT_EQ(ask(b, 4, "prompt\tName\xff?\tab\xff" "cd\tO\xc0K"), "\"ab\xef\xbf\xbd" "cd\"");
  std::string err = b.stderr_text();
  EXPECT_EQ(err.find("UTF-8"), std::string::npos) << err.substr(0, 2000);
  EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err.substr(0, 2000);
}

TEST(Dialogs, TwoDialogsAnswerInTheOrderTheyClose) {
  PrivateDesktop desk;
  Backend b = on_desktop(desk);
  ASSERT_TRUE(b.send("DLG q1 confirm\tFirst"));
  std::string first = desk.active_dialog();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(b.send("DLG q2 prompt\tSecond\tdraft"));
  // Commands keep being served while both are up.
  ASSERT_TRUE(round_trip(b, "ping"));
  std::string second;
  eventually([&] { return (second = desk.active_dialog()) != first; }, 15s);
  ASSERT_NE(second, first);
  desk.x("xdotool key --clearmodifiers Return");
  EXPECT_EQ(b.wait_for("GOT ", 10s), "GOT 2 \"draft\"");
  ASSERT_EQ(desk.active_dialog(), first);
  desk.x("xdotool key --clearmodifiers Escape");
  EXPECT_EQ(b.wait_for("GOT ", 10s), "GOT 1 false");
}

TEST(Dialogs, CaptionsAreNotMnemonics) {
  PrivateDesktop desk;
  Backend b = on_desktop(desk);
  // Alt+D would press a button labelled with a mnemonic "_Delete".
  ASSERT_TRUE(b.send("DLG q1 confirm\tDelete it?\t\t_Delete & close\t&Keep"));
  ASSERT_FALSE(desk.active_dialog().empty());
  desk.x("xdotool key --clearmodifiers alt+d alt+k");
  ASSERT_TRUE(round_trip(b, "ping"));
  EXPECT_FALSE(b.wait_for("GOT 1 ", 1s)) << "a caption acted as a mnemonic";
  desk.x("xdotool key --clearmodifiers Escape");
  EXPECT_EQ(b.wait_for("GOT 1 ", 10s), "GOT 1 false");
  // The default captions keep GTK's own mnemonics: Alt+O is OK.
  ASSERT_TRUE(b.send("DLG q3 confirm\tSure?"));
  ASSERT_FALSE(desk.active_dialog().empty());
  desk.x("xdotool key --clearmodifiers alt+o");
  EXPECT_EQ(b.wait_for("GOT 3 ", 10s), "GOT 3 true");
}

TEST(Dialogs, AClickOnTheOkButton) {
  PrivateDesktop desk;
  Backend b = on_desktop(desk);
  ASSERT_TRUE(b.send("DLG q1 confirm\tClick me\t\tProceed\tStop"));
  std::string w = desk.active_dialog();
  ASSERT_FALSE(w.empty());
  // The buttons share the bottom row, Cancel on the left and OK on the right.
  std::string geo = desk.x("xwininfo -id " + w);
  auto num = [&](const std::string& key) {
    auto at = geo.find(key + ":");
    return at == std::string::npos ? -1 : std::stoi(geo.substr(at + key.size() + 1));
  };
  int x = num("Absolute upper-left X"), y = num("Absolute upper-left Y"), width = num("Width"),
      height = num("Height");
  ASSERT_GT(width, 0);
  desk.x("xdotool mousemove " + std::to_string(x + width * 3 / 4) + " " + std::to_string(y + height - 16) + " click 1");
  EXPECT_EQ(b.wait_for("GOT 1 ", 10s), "GOT 1 true");
  // A dialog still up does not hold the launcher back from quitting.
  ASSERT_TRUE(b.send("DLG q2 prompt\tStill here?"));
  ASSERT_FALSE(desk.active_dialog().empty());
  ASSERT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(10s), 0);
}

TEST(Dialogs, BadLinesAndPageCalls) {
  Page p(with_env(launch(kProbe), {{"VELMOR_TEST_AUTODLG", "ok"}}));
  p.ready();
  Backend& b = p.backend();
  // No space after the id: dropped without an answer.
  ASSERT_TRUE(b.send("DLG q1"));
  ASSERT_TRUE(b.send("DLG q2 alert"));
  EXPECT_EQ(b.wait_for("GOT ", 20s), "GOT 2 true");
  // A page call answered by a dialog settles the page's promise.
  p.eval("held('dlg')");
  auto held = p.wait_call("hold");
  ASSERT_TRUE(held);
  ASSERT_TRUE(b.send("DLG " + held->id + " prompt\tName?\tAda"));
  Json r = p.report("dlg");
  EXPECT_TRUE(r["ok"].as_bool());
  EXPECT_EQ(r["v"].as_string(), "Ada");
}
