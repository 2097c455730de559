// Dropped files on a private desktop: a drag source of the tests offers
// text/uri-list (or plain text), the pointer is driven through XTest, and
// the launcher reports the files' paths as DROP while the page stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "desktop_util.h"
#include "web_util.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

class DragSource {
 public:
  DragSource(const PrivateDesktop& desk, std::vector<std::string> args) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("DISPLAY", desk.display().c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(VELMOR_TEST_DRAG_SOURCE_PATH)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~DragSource() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// Drags from the middle of `from` to the middle of `to` with button 1, in
// steps, each once the pointer is there; lets go once the page in window
// `window` of `b` has seen the drag over it (the target has answered).
void drag(const PrivateDesktop& desk, Backend& b, Rect from, Rect to, const std::string& window = "main") {
  static int n = 0;
  const std::string tag = "over" + std::to_string(++n);
  ASSERT_TRUE(b.send("EVAL" + (window == "main" ? std::string() : "@" + window) +
                     " addEventListener('dragover', () => report('" + tag + "', 1), { once: true })"));
  auto at = [&](int x, int y) { desk.x("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y)); };
  int x0 = from.x + from.w / 2, y0 = from.y + from.h / 2;
  int x1 = to.x + to.w / 2, y1 = to.y + to.h / 2;
  at(x0, y0);
  desk.x("xdotool mousedown 1");
  for (int i = 1; i <= 10; ++i) at(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10);
  // A hand keeps moving a little over the target until it is taken.
  int wiggle = 0;
  const bool over = eventually([&] {
    at(x1 + (++wiggle % 2), y1);
    return b.wait_for([&](std::string_view l) { return l.find("\\\"" + tag + "\\\"") != l.npos; }, 100ms)
        .has_value();
  });
  EXPECT_TRUE(over) << "the page never saw the drag";
  desk.x("xdotool mouseup 1");
}

struct DropScene {
  PrivateDesktop desk;
  Backend b;
  std::string dir;

  DropScene() : b(desk.launch(kProbePath, "DropTarget", "400x300")) {
    EXPECT_TRUE(b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));
    dir = b.dir();
  }

  Rect target(const std::string& title = "DropTarget") {
    std::string w = desk.window(title);
    desk.x("xdotool windowmove " + w + " 400 100");
    PrivateDesktop::eventually([&] { return desk.frame(w).x >= 390; });
    return desk.frame(w);
  }

  Rect source() {
    std::string w = desk.window("velmor-drag-source");
    PrivateDesktop::eventually([&] { return desk.mapped(w); });
    return desk.frame(w);
  }
};

TEST(Drops, DroppedFilesArriveAsPathsAndThePageStays) {
  DropScene s;
  std::string a = s.dir + "/one file.txt", c = s.dir + "/two.txt";
  write_file(a, "1");
  write_file(c, "2");
  DragSource src(s.desk, {"file://" + s.dir + "/one%20file.txt", "file://" + c});
  Rect from = s.source();
  drag(s.desk, s.b, from, s.target());
  auto drop = s.b.wait_for("DROP ", 10s);
  ASSERT_TRUE(drop);
  EXPECT_EQ(*drop, "DROP [\"" + a + "\",\"" + c + "\"]");
  // No navigation to the dropped file.
  EXPECT_TRUE(nothing_arrives_within(s.b, 500ms, R"(NAV {"window":"main","kind":"start")"));
  sync(s.b);
  // No navigation to the dropped file.
  EXPECT_EQ(lines_with(s.b, R"(NAV {"window":"main","kind":"start")").size(), 1u);
}

TEST(Drops, DroppedTextSendsNothing) {
  DropScene s;
  DragSource src(s.desk, {"--text", "just words"});
  Rect from = s.source();
  drag(s.desk, s.b, from, s.target());
  EXPECT_TRUE(nothing_arrives_within(s.b, 1s, "DROP"));
  sync(s.b);
  EXPECT_TRUE(lines_with(s.b, "DROP").empty());
}

TEST(Drops, SecondaryWindowsTakeDropsToo) {
  DropScene s;
  ASSERT_TRUE(s.b.send("WINOPEN w1\t" + kProbePath + "\tDropWindow\t400\t300"));
  ASSERT_TRUE(s.b.wait_for(R"(NAV {"window":"w1","kind":"finish")", 20s));
  std::string f = s.dir + "/f.txt";
  write_file(f, "1");
  DragSource src(s.desk, {"file://" + f});
  Rect from = s.source();
  drag(s.desk, s.b, from, s.target("DropWindow"), "w1");
  auto drop = s.b.wait_for("DROP ", 10s);
  ASSERT_TRUE(drop);
  EXPECT_EQ(*drop, "DROP [\"" + f + "\"]");
}

}  // namespace
