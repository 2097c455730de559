// Secondary windows and the window events against the real launcher under
// Xvfb and openbox: windows open, take scripts and titles, call the backend
// as id:seq, close with WINCLOSED, and every window reports its state.
#include <gtest/gtest.h>

#include <string>

#include "e2e_util.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

// The main window reports its state when it takes the focus, once per
// change.
TEST(WindowEvents, MainWindowReportsItsStateOncePerChange) {
  Backend b(launch());
  auto line = b.wait_for([](std::string_view l) { return l.find("\"focused\":true") != l.npos; }, 20s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"(WINSTATE main {"fullscreen":false,"maximized":false,"minimized":false,"focused":true,"screenId":0})");
  ASSERT_TRUE(b.send("SIZE 500 300"));
  ASSERT_TRUE(b.send("EVAL window.__invoke('sync')"));
  ASSERT_TRUE(b.wait_for("CALL ", 10s));
  std::string last;
  for (const auto& l : b.history()) {
    if (!(l.rfind("WINSTATE main ", 0) == 0)) continue;
    EXPECT_NE(l, last) << "sent twice in a row";
    last = l;
  }
}

}  // namespace
