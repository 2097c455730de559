// Popups against the real launcher: window.open under the three policies,
// popup windows kept hidden until the answer, POPUPQ/POPUPR/POPUP, the page
// box, the title that follows the page and window.close().
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "desktop_util.h"
#include "web_util.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

struct Site {
  HttpServer http;
  Site() {
    http.route("/a", [](const HttpRequest&) { return HttpResponse::html(probe_html("Opener")); });
    http.route("/b", [](const HttpRequest&) { return HttpResponse::html(probe_html("PopupPage")); });
  }
};

// A launcher on /a with `policy`, its page loaded.
Backend opener(Site& s, const std::string& policy, std::vector<std::pair<std::string, std::string>> env = {}) {
  if (!policy.empty()) env.emplace_back("VELMOR_POPUPS", policy);
  Backend b(with_env(launch(s.http.url("/a")), env));
  EXPECT_TRUE(b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));
  return b;
}

// The tests that look at windows run their launcher on a desktop of their
// own: on the shared one, a window of another test that goes away while
// xdotool walks the window tree aborts its search (BadWindow), and the
// search finds nothing.
std::vector<std::pair<std::string, std::string>> on(const PrivateDesktop& desk) {
  return {{"DISPLAY", desk.display()}};
}

// A visible window of that launcher with that title.
std::string visible_window(const PrivateDesktop& desk, const Backend& b, const std::string& name) {
  return desk.x("xdotool search --all --onlyvisible --pid " + std::to_string(b.pid()) + " --name '^" + name +
                "$' 2>/dev/null | head -1");
}

// Waits for a visible window with that title; its "WxH".
std::string wait_visible_size(const PrivateDesktop& desk, const Backend& b, const std::string& name) {
  std::string id;
  if (!eventually([&] { return !(id = visible_window(desk, b, name)).empty(); })) return "";
  return desk.x("xdotool getwindowgeometry " + id + " | sed -n 's/.*Geometry: //p'");
}

TEST(Popups, WindowPolicyShowsTheHiddenPopupAfterTheTimeout) {
  PrivateDesktop desk;
  Site s;
  Backend b = opener(s, "window", on(desk));
  ASSERT_TRUE(b.send("EVAL window.open('/b', '', 'width=300,height=200')"));
  auto q = b.wait_for("POPUPQ ", 20s);
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, "POPUPQ p1 popup1\tmain\t" + s.http.url("/b") + "\twindow");
  EXPECT_EQ(visible_window(desk, b, "popup1"), "");
  auto shown = b.wait_for("POPUP ", 10s);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, R"(POPUP {"window":"popup1","url":")" + s.http.url("/b") + R"(","action":"window"})");
  // Its own navigation is asked under its id.
  std::string own = "NAVQ n2 popup1\t" + s.http.url("/b");
  EXPECT_TRUE(!lines_with(b, own).empty() || b.wait_for(own, 10s));
  EXPECT_EQ(wait_visible_size(desk, b, "PopupPage"), "300x200");
  ASSERT_TRUE(b.send("EVAL@popup1 window.close()"));
  ASSERT_TRUE(b.wait_for("WINCLOSED popup1", 10s));
}

TEST(Popups, AnswersCloseOrShowThePopupWindow) {
  PrivateDesktop desk;
  Site s;
  Backend b = opener(s, "window", on(desk));
  ASSERT_TRUE(b.send("EVAL window.open('/b', '', 'width=100,height=50')"));
  auto q = b.wait_for("POPUPQ ", 20s);
  ASSERT_TRUE(q);
  ASSERT_TRUE(b.send("POPUPR " + token_of(*q) + " deny"));
  ASSERT_TRUE(b.wait_for(R"(POPUP {"window":"popup1","url":")" + s.http.url("/b") + R"(","action":"deny"})", 10s));
  ASSERT_TRUE(b.wait_for("WINCLOSED popup1", 10s));

  ASSERT_TRUE(b.send("EVAL window.open('/b', '', 'width=100,height=50')"));
  auto q2 = b.wait_for("POPUPQ ", 20s);
  ASSERT_TRUE(q2);
  EXPECT_EQ(*q2, "POPUPQ p2 popup2\tmain\t" + s.http.url("/b") + "\twindow");
  ASSERT_TRUE(b.send("POPUPR p2 sure"));
  ASSERT_TRUE(b.wait_for(R"(POPUP {"window":"popup2","url":")" + s.http.url("/b") + R"(","action":"window"})", 10s));
  // Too small a request gets the default page box.
  EXPECT_EQ(wait_visible_size(desk, b, "PopupPage"), "900x600");
  // Answered already, and never asked: nothing happens.
  ASSERT_TRUE(b.send("POPUPR p2 deny"));
  ASSERT_TRUE(b.send("POPUPR p9 deny"));
  ASSERT_TRUE(b.send("POPUPR p2"));
  sync(b);
  EXPECT_EQ(lines_with(b, "POPUP ").size(), 2u);
  EXPECT_NE(visible_window(desk, b, "PopupPage"), "");
}

TEST(Popups, WithoutWindowsTheDefaultDecides) {
  Backend probe(launch("about:blank"));
  DesktopHandler desktop(probe.dir());
  struct Case {
    std::string policy, answer, action;
  };
  for (const Case& c : {Case{"deny", "", "deny"}, Case{"", "", "external"}, Case{"", "window", "external"},
                        Case{"deny", "window", "deny"}, Case{"deny", "external", "external"}}) {
    SCOPED_TRACE(c.policy + "/" + c.answer);
    Site s;
    Backend b = opener(s, c.policy, desktop.env());
    ASSERT_TRUE(b.send("EVAL window.open('/b')"));
    auto q = b.wait_for("POPUPQ ", 20s);
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, "POPUPQ p1 -\tmain\t" + s.http.url("/b") + "\t" + (c.policy.empty() ? "external" : c.policy));
    if (!c.answer.empty()) {
      ASSERT_TRUE(b.send("POPUPR p1 " + c.answer));
    }
    auto done = b.wait_for("POPUP ", 10s);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, R"(POPUP {"window":null,"url":")" + s.http.url("/b") + R"(","action":")" + c.action + "\"}");
  }
  // The three "external" outcomes went to the system's browser.
  EXPECT_EQ(desktop.opened(3).size(), 3u);
}

}  // namespace

namespace {

using namespace e2e;

// A popup is a window of its own: its page knows its id and its calls come
// as the popup's, and the opener stays where it was.
TEST(Popups, APopupPageIsItsOwnWindow) {
  Page p(with_env(launch(kProbePath), {{"VELMOR_POPUPS", "window"}}));
  p.ready();
  p.eval("window.open('probe.html?popup', '', 'width=420,height=300')");
  auto q = p.backend().wait_for("POPUPQ ", 20s);
  ASSERT_TRUE(q);
  ASSERT_TRUE(p.backend().send("POPUPR " + token_of(*q) + " window"));
  auto ready = p.wait_call("report");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->id.rfind("popup1:", 0), 0u) << ready->id;
  EXPECT_EQ(p.value("velm.win.id + ' ' + location.search").dump(), R"("main ")");
  ASSERT_TRUE(p.backend().send("EVAL@popup1 report('who', velm.win.id + ' ' + location.search)"));
  EXPECT_EQ(p.report("who").dump(), R"("popup1 ?popup")");
}

}  // namespace
