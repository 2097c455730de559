// The page's alert, confirm, prompt and leave-page question as the
// launcher's dialogs: answered by the automatic answerer, and once by a
// click on the real dialog, with the captions a person sees.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "desktop_util.h"
#include "web_util.h"

namespace {

using namespace e2e;

TEST(ScriptDialogs, AutomaticAnswersReachThePage) {
  struct Case {
    // Both results are JSON text, compared with the dumped value, so a string carries its quotes.
    std::string expr, ok, cancel;
  };
  const Case cases[] = {
      {"confirm('Sure?')", "true", "false"},
      {"prompt('Name?', 'Ada')", R"("Ada")", "null"},
      {"prompt('Name?')", R"("")", "null"},
      {"(alert('hi'), 'after')", R"("after")", R"("after")"},
  };
  for (const char* mode : {"ok", "no"}) {
    // The answer mode is part of the launcher's environment, so each mode needs a launcher of its
    // own.
    Page p(with_env(launch(kProbePath), {{"VELMOR_TEST_AUTODLG", mode}}));
    p.ready();
    for (const auto& c : cases) {
      // An alert has no result, so its row yields 'after' in both modes, which shows that the
      // script went on.
      EXPECT_EQ(p.value(c.expr).dump(), std::string(mode) == "ok" ? c.ok : c.cancel) << mode << " " << c.expr;
    }
  }
}

std::string title_of(const PrivateDesktop& desk, const std::string& w) {
  std::string t = desk.prop(w, "_NET_WM_NAME");
  auto q = t.find('"');
  // Takes what lies between the first and the last quote, so quotes within a title survive. In N =
  // "FileApp" they are at 4 and 12, which leaves 7 characters. Without a quote the whole text
  // comes back and shows in the failure.
  return q == std::string::npos ? t : t.substr(q + 1, t.rfind('"') - q - 1);
}

TEST(ScriptDialogs, CaptionsAndAClickOnTheRealDialog) {
  PrivateDesktop desk;
  HttpServer http;
  http.route("/a", [](const HttpRequest&) { return HttpResponse::html(probe_html("A")); });
  Page p(desk.launch(http.url("/a"), "DialogApp"));
  ASSERT_TRUE(p.backend().wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));
  // The alert is evaluated before report is called, so the report can arrive only once the dialog
  // has closed.
  p.eval("report('alerted', (alert('Hello'), 'closed'))");
  std::string w = desk.active_dialog();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(title_of(desk, w), "127.0.0.1:" + std::to_string(http.port()));
  // The one button spans the foot of the dialog.
  Rect r = desk.frame(w);
  // A 300x120 dialog at 490,340 is clicked at 640,440.
  desk.x("xdotool mousemove " + std::to_string(r.x + r.w / 2) + " " + std::to_string(r.y + r.h - 20) + " click 1");
  EXPECT_EQ(p.report("alerted").dump(), R"("closed")");

  // A file page has no host: the application's title stands in.
  Page f(desk.launch(kProbePath, "FileApp"));
  f.ready();
  // The timer lets the EVAL finish first; the confirm then blocks the page in a task of its own.
  f.eval("setTimeout(() => report('confirmed', confirm('Go on?')), 0)");
  std::string w2 = desk.active_dialog();
  ASSERT_FALSE(w2.empty());
  EXPECT_EQ(title_of(desk, w2), "FileApp");
  desk.x("xdotool key Escape");
  EXPECT_EQ(f.report("confirmed").dump(), "false");
}

TEST(ScriptDialogs, LeavingAPageWithUnsavedChangesAsks) {
  PrivateDesktop desk;
  HttpServer http;
  // The click listener exists only to tell the test that the page has had its click.
  http.route("/a", [](const HttpRequest&) {
    return HttpResponse::html(probe_html("A", "<script>addEventListener('beforeunload', (e) => { e.preventDefault(); "
                                              "e.returnValue = 'x'; }); addEventListener('click', () => "
                                              "report('clicked', 1));</script><p>text</p>"));
  });
  http.route("/b", [](const HttpRequest&) { return HttpResponse::html(probe_html("B")); });
  velmor::peer::Backend b(desk.launch(http.url("/a"), "DialogApp"));
  ASSERT_TRUE(b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));
  // A page asks only after the user has touched it.
  std::string main = desk.window("DialogApp");
  Rect r = desk.frame(main);
  desk.x("xdotool mousemove " + std::to_string(r.x + r.w / 2) + " " + std::to_string(r.y + r.h / 2) + " click 1");
  // The name is searched with backslashes before its quotes because the page's message travels as
  // a JSON string inside the line. Navigating before this arrives could skip the question.
  ASSERT_TRUE(b.wait_for([](std::string_view l) { return l.find("\\\"clicked\\\"") != l.npos; }, 10s))
      << "the page did not see the click";
  ASSERT_TRUE(b.send("EVAL location.href = '/b'"));
  std::string w = desk.active_dialog();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(title_of(desk, w), "Leave this page?");
  // Escape counts as the refusal to leave.
  desk.x("xdotool key Escape");
  // Staying: the page is still there and answers.
  ASSERT_TRUE(b.send("EVAL window.__invoke(JSON.stringify({method: 'stayed', params: location.pathname}))"));
  auto stayed = b.wait_for([](std::string_view l) { return l.find("stayed") != l.npos; }, 10s);
  ASSERT_TRUE(stayed);
  EXPECT_NE(stayed->find("/a"), std::string::npos);
  sync(b);
  // The path alone could have been read before a navigation landed, so the record must also hold
  // no finished load of /b.
  EXPECT_TRUE(lines_with(b, R"(NAV {"window":"main","kind":"finish","url":")" + http.url("/b")).empty());
}

}  // namespace
