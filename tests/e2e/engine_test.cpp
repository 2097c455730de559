// The main window's web engine against the real launcher under Xvfb: pages
// load from a file and from a loopback HTTP server, their calls reach this
// backend with their origins, RET settles them, and EVAL, TITLE, SIZE, the
// close button and the start-up variables do what the user sees.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "e2e_util.h"
#include "launcher/text.h"
#include "launcher/transport.h"
#include "page_fixture.h"
#include "velmor/json.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;
using velmor::peer::Json;
using velmor::peer::LaunchOptions;
using velmor::peer::PageCall;
using velmor::peer::parse_page_call;
using Clock = std::chrono::steady_clock;

// Serves the test pages on 127.0.0.1 until destroyed.
class PageServer {
 public:
  // Leaves the port in the address at zero, so the kernel picks a free one and getsockname reads
  // it back. Tests can then run side by side without agreeing on a port.
  PageServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(a.sin_port);
    // Started last, when the socket already listens and port_ is set. A page that connects before
    // the first poll waits in the backlog and is not refused.
    thread_ = std::thread([this] { serve(); });
  }
  // Joins before closing, so serve() never polls a descriptor that is closed or already reused for
  // something else. The join takes about 100 ms at most when no request is under way.
  ~PageServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::string url(const std::string& page) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + page; }
  // Has no trailing slash, because the tests compare it as a whole string with the origin that
  // arrives with each call.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Answers one connection at a time: reads the request head, sends one file from kPages or an
  // empty 404, and closes.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The timeout bounds how long a stop request goes unseen when nobody connects. A timeout and
      // an interrupted poll both just go round again.
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string req;
      char buf[2048];
      ssize_t n;
      while (req.find("\r\n\r\n") == std::string::npos && (n = ::read(c, buf, sizeof buf)) > 0) req.append(buf, n);
      // Skips the four characters of "GET " and takes all up to the next space: "GET
      // /probe.html?x=1 HTTP/1.1" gives "/probe.html?x=1".
      std::string path = req.substr(4, req.find(' ', 4) - 4);
      // Drops the leading slash and any query: for "/probe.html?x=1" the mark is at 11, so ten
      // characters from index 1 give "probe.html". Without a mark the count is huge and substr
      // takes the rest.
      std::ifstream in(kPages + path.substr(1, path.find('?') - 1), std::ios::binary);
      std::stringstream body;
      body << in.rdbuf();
      // The stream's state still tells only whether the file opened, since copying through rdbuf()
      // does not touch it. An empty file is therefore a 200 with length 0.
      std::string reply = in ? "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                             : "HTTP/1.1 404 Not Found\r\n";
      reply += "Content-Length: " + std::to_string(in ? body.str().size() : 0) + "\r\nConnection: close\r\n\r\n";
      if (in) reply += body.str();
      velmor::write_all(c, reply.data(), reply.size());
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destroying thread sets it while serve() reads it on its own thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

TEST(EnginePage, FileAndHttpPagesCallTheBackendWithTheirOrigin) {
  PageServer server;
  struct Case { std::string page, origin; } cases[] = {
      {kProbe, "file://"},
      {server.url("probe.html"), server.origin()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.page);
    // The debug variable is needed for the navigate and CALL lines looked for in standard error at
    // the end of the loop.
    Page p(with_env(launch(c.page), {{"VELMOR_LAUNCHER_DEBUG", "1"}}));
    // The page library announces itself at document start.
    auto hello = p.wait_call("client.hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->page.origin, c.origin);
    EXPECT_EQ(hello->id.size(), 32u);
    p.ready();

    p.eval("settle('echo', velm.api.call('echo', {n: 7, s: 'h\\u00e9'}))");
    auto echo = p.wait_call("echo");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->page.origin, c.origin);
    Json r = p.report("echo");
    EXPECT_TRUE(r["ok"].as_bool()) << r.dump();
    EXPECT_EQ(r["v"]["n"].as_number(), 7);
    EXPECT_EQ(r["v"]["s"].as_string(), "h\xc3\xa9");

    ASSERT_TRUE(p.backend().send("QUIT"));
    // Waits for the exit before reading standard error, so that the log is complete.
    EXPECT_EQ(p.backend().wait_exit(20s), 0);
    std::string err = p.backend().stderr_text();
    std::string url = c.page[0] == '/' ? "file://" + c.page : c.page;
    EXPECT_NE(err.find("launcher: navigate " + url + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("launcher: CALL " + echo->id + " [\""), std::string::npos) << err;
  }
}

TEST(EnginePage, RepliesSettleThePagesPromises) {
  Page p;
  p.ready();
  // Each `ret` is the part of a RET line after the call's id: a status, a space and the result
  // text. Status 0 resolves the promise and an empty text arrives as undefined.
  struct Case { const char* ret; Json expected; } cases[] = {
      {R"(0 {"a":[1,2]})", Json::parse(R"({"ok":true,"v":{"a":[1,2]}})").value()},
      {R"(5 "refused")", Json::parse(R"({"ok":false,"e":"refused"})").value()},  // any non-zero status rejects
      {"0 not json", Json::parse(R"({"ok":false,"e":"Error: Failed to parse binding result as JSON"})").value()},
      {"0 ", Json::parse(R"({"ok":true,"v":"<undefined>"})").value()},
      {"3 ", Json::parse(R"({"ok":false,"e":"<undefined>"})").value()},
      // Text that would break out of the script's quoting arrives as it was.
      {R"(0 "q'\"\\</script>\u2028)" "\xe2\x80\xa8" R"(\n")",
       Json::parse(R"({"ok":true,"v":"q'\"\\</script>\u2028)" "\xe2\x80\xa8" R"(\n"})").value()},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.ret);
    // A tag of its own for each case keeps a report from one case from being taken for that of
    // another.
    std::string tag = "r" + std::to_string(++n);
    p.eval("held('" + tag + "')");
    auto call = p.wait_call("hold");
    ASSERT_TRUE(call);
    ASSERT_TRUE(p.backend().send("RET " + call->id + " " + c.ret));
    // Both sides go through the same dump(), so spacing and escapes in the table above do not
    // matter.
    EXPECT_EQ(p.report(tag).dump(), c.expected.dump());
  }
}

TEST(EnginePage, StrayRepliesSettleNothing) {
  Page p;
  p.ready();
  p.eval("held('real')");
  auto call = p.wait_call("hold");
  ASSERT_TRUE(call);
  std::string other = call->id;
  // Changes just the first character, so the id keeps its length and form but belongs to no call
  // the test has seen.
  other[0] = other[0] == 'a' ? 'b' : 'a';
  // Besides the wrong id, these try window prefixes, an id one character too long, one cut to 31
  // of its 32 characters, and bytes that are not UTF-8.
  for (const std::string& ret : std::vector<std::string>{"RET " + other + " 0 \"wrong id\"", "RET w1:x 0 {}", "RET w1: 0 {}", "RET main:3 0 {}",
                          "RET zz 0 \"zz\"", "RET " + call->id + "x 0 \"suffix\"",
                          "RET " + call->id.substr(0, 31) + " 0 \"prefix\"", std::string("RET \xff\xfe 0 1")})
    ASSERT_TRUE(p.backend().send(ret));
  // A backend query id is answered to the backend, not to the page.
  ASSERT_TRUE(p.backend().send(R"(RET q42 0 {"ok":true})"));
  EXPECT_EQ(p.backend().wait_for("GOT ", 10s), R"(GOT 42 {"ok":true})");
  ASSERT_TRUE(p.backend().send("RET " + call->id + " 0 \"right\""));
  // A promise settles once, so if one of the stray replies had reached this call, its text would
  // be reported here in place of "right".
  EXPECT_EQ(p.report("real").dump(), R"({"ok":true,"v":"right"})");
  // A second answer to a settled call changes nothing either.
  ASSERT_TRUE(p.backend().send("RET " + call->id + " 0 \"again\""));
  EXPECT_EQ(p.value("1 + 1").dump(), "2");
}

TEST(EnginePage, AnAnswerSettlesBeforeTheScriptThatFollowsIt) {
  Page p;
  p.ready();
  // The handler stores the answer in window.seen. If the later EVAL ran before it,
  // String(window.seen) would report "undefined".
  p.eval("window.__invoke(JSON.stringify({method: 'hold', params: 'first'})).then((v) => { window.seen = v; })");
  auto call = p.wait_call("hold");
  ASSERT_TRUE(call);
  // Read in one go: the answer, then a script that looks at what it did.
  ASSERT_TRUE(p.backend().send_raw("RET " + call->id + " 0 \"answered\"\nEVAL report('seen', String(window.seen))\n"));
  EXPECT_EQ(p.report("seen").dump(), R"("answered")");
}

TEST(EnginePage, AnswersForADocumentThatIsGoneSettleNothingInTheNextOne) {
  Page p;
  p.ready();
  p.eval("held('old')");
  auto old_call = p.wait_call("hold");
  ASSERT_TRUE(old_call);
  p.eval("location.reload()");
  // Waits for the reloaded page before making the second call, which would otherwise risk being
  // made in the old document.
  p.ready();
  p.eval("held('new')");
  auto new_call = p.wait_call("hold");
  ASSERT_TRUE(new_call);
  EXPECT_NE(new_call->id, old_call->id) << "a new document numbers its calls apart from the old one";
  // The stale answer goes first on purpose: if it could settle the new document's call, the report
  // would say "stale".
  ASSERT_TRUE(p.backend().send("RET " + old_call->id + " 0 \"stale\""));
  ASSERT_TRUE(p.backend().send("RET " + new_call->id + " 0 \"fresh\""));
  EXPECT_EQ(p.report("new").dump(), R"({"ok":true,"v":"fresh"})");
}

TEST(EnginePage, CallsPastTheKeptRepliesStillSettle) {
  // The launcher keeps the reply of at most some thousands of unanswered
  // calls; past that, the oldest are settled by script instead, and none is
  // lost.
  Page p;
  p.ready();
  p.eval("held('first')");
  auto first = p.wait_call("hold");
  ASSERT_TRUE(first);
  // Well above the number of replies kept, so the call tagged 'first', the oldest, is pushed out
  // before it is answered.
  const int n = 20000;
  p.eval("for (let i = 0; i < " + std::to_string(n) + "; i++) window.__invoke(JSON.stringify({method: 'hold', params: i}))");
  std::optional<Call> last;
  // Reads every call before any answer is sent, so all of them are unanswered together. The 30 s
  // limit applies to each wait, not to the whole loop.
  for (int i = 0; i < n; ++i) ASSERT_TRUE(last = p.wait_call("hold", 30s)) << "after " << i << " calls";
  ASSERT_TRUE(p.backend().send("RET " + first->id + " 0 \"early\""));
  EXPECT_EQ(p.report("first").dump(), R"({"ok":true,"v":"early"})");
  // A call made after the flood must settle as well, not only the old one that was pushed out.
  p.eval("window.__invoke(JSON.stringify({method: 'hold', params: 'late'})).then((v) => report('late', v))");
  auto late = p.wait_call("hold");
  ASSERT_TRUE(late);
  ASSERT_TRUE(p.backend().send("RET " + late->id + " 0 \"answered\""));
  EXPECT_EQ(p.report("late").dump(), R"("answered")");
}

TEST(EnginePage, RepliesArrivingTogetherSettleEachOnItsOwn) {
  // Replies read in one go reach the page together; one that cannot be
  // delivered must not take the others with it.
  Page p;
  p.ready();
  std::vector<std::string> ids;
  for (const char* tag : {"bad-utf8", "not-json", "fine"}) {
    p.eval(std::string("held('") + tag + "')");
    auto call = p.wait_call("hold");
    ASSERT_TRUE(call);
    ids.push_back(call->id);
  }
  // Puts the two undeliverable replies and one for an id never handed out ahead of the good one,
  // so a failure in any of them would show as a missing "fine" report.
  std::string burst = "RET " + ids[0] + " 0 \"\xff\"\n" + "RET 0123456789abcdef0123456789abcdef 0 1\n" +
                      "RET " + ids[1] + " 0 not json\n" + "RET " + ids[2] + " 0 \"done\"\n";
  ASSERT_TRUE(p.backend().send_raw(burst));
  // Text that is not UTF-8 is no JSON either.
  EXPECT_EQ(p.report("bad-utf8").dump(), R"({"ok":false,"e":"Error: Failed to parse binding result as JSON"})");
  EXPECT_EQ(p.report("not-json").dump(), R"({"ok":false,"e":"Error: Failed to parse binding result as JSON"})");
  EXPECT_EQ(p.report("fine").dump(), R"({"ok":true,"v":"done"})");
}

TEST(EnginePage, ThousandsOfCallsAtOnceAllArriveWithTheirOrigin) {
  Page p;
  p.ready();
  const int n = 3000;
  // The page reports the count only if every promise got twice its own index, such as 10 for call
  // 5. One swapped answer makes it report -1.
  p.eval("Promise.all(Array.from({length: " + std::to_string(n) +
         "}, (_, i) => window.__invoke(JSON.stringify({method: 'burst', params: i}))))"
         ".then((vs) => report('burst', vs.every((v, i) => v === 2 * i) ? vs.length : -1))");
  std::set<std::string> ids;
  std::set<int> seen;
  std::vector<Call> calls;
  int without_origin = 0;
  // Gathers all the calls before answering the first, so that all 3000 are open at the same time.
  while (static_cast<int>(calls.size()) < n) {
    auto c = p.wait_call("burst", 30s);
    ASSERT_TRUE(c) << "after " << calls.size() << " calls";
    if (c->page.origin != "file://") ++without_origin;
    ids.insert(c->id);
    // Parameters that are not a number count as -1, which the check for a smallest value of 0 then
    // catches.
    seen.insert(static_cast<int>(c->page.params.as_number(-1)));
    calls.push_back(std::move(*c));
  }
  EXPECT_EQ(without_origin, 0);
  EXPECT_EQ(ids.size(), std::size_t(n));
  // n different whole numbers with smallest 0 and largest n - 1 can only be the full range, so no
  // call was lost or doubled.
  EXPECT_EQ(seen.size(), std::size_t(n));
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), n - 1);
  for (auto& c : calls) {
    int i = static_cast<int>(c.page.params.as_number());
    ASSERT_TRUE(p.backend().send("RET " + c.id + " 0 " + std::to_string(2 * i)));
  }
  EXPECT_EQ(p.report("burst", 30s).as_number(), n);
}

TEST(EnginePage, FramesCannotCallAsTheirTopPage) {
  Page p(kPages + "frames.html");
  ASSERT_EQ(p.report("top").as_string(), "loaded");
  // Looks at the raw lines and not only at parsed calls, so the text is caught in whatever form it
  // was sent.
  for (const auto& line : p.backend().history()) EXPECT_EQ(line.find("from-"), std::string::npos) << line;
}

TEST(EngineEval, BadAndLargeScripts) {
  Page p;
  p.ready();
  // Not UTF-8: runs as an empty script, and the page carries on.
  ASSERT_TRUE(p.backend().send("EVAL report('bad', 'x\xff')"));
  // The wire's escapes become real line breaks.
  ASSERT_TRUE(p.backend().send(R"(EVAL report('lines',\n'a\\\\b'.length))"));
  // The wire halves the four backslashes to two and the script's string literal halves them again,
  // leaving a, one backslash and b: length 3. Without the wire's step it would be 4.
  EXPECT_EQ(p.report("lines").dump(), "3");
  std::string big(6 << 20, 'z');
  p.eval("report('big', '" + big + "'.length)");
  EXPECT_EQ(p.report("big", 60s).as_number(), 6 << 20);
  // Checked after the later scripts have reported, so a report from the bad script would already
  // be in the history.
  for (const auto& line : p.backend().history()) {
    auto c = read_call(line);
    EXPECT_FALSE(c && c->page.params["tag"].as_string() == "bad") << line;
  }
}

TEST(EngineWindow, TitleSizeAndWhatTheScreenShows) {
  E2E_SKIP_UNLESS_X11_WINDOWS("xdotool finds the window, import reads it");
  auto o = launch(kProbe);
  o.extra_args = {"engine probe", "720x460"};
  Page p(o);
  p.ready();
  EXPECT_EQ(p.value("[innerWidth, innerHeight]").dump(), "[720,460]");

  std::string win = wait_visible_window("engine probe");
  ASSERT_FALSE(win.empty());
  // The page's green fills the window: the first paint can take a moment.
  std::string colour;
  eventually([&] {
    // Scaling the picture to a single pixel averages it, so a window only partly painted gives
    // another colour and the loop tries again.
    colour = sh("import -window " + win + " png:- 2>/dev/null | convert png:- -scale 1x1! -format "
                "'%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:- 2>/dev/null");
    return colour == "0,192,0";
  });
  EXPECT_EQ(colour, "0,192,0");

  ASSERT_TRUE(p.backend().send("TITLE renamed \xc3\xa9t\xc3\xa9"));
  ASSERT_TRUE(p.backend().send("SIZE 640 400"));
  std::string size;
  // The resize reaches the page some time after the command is sent, so the size is asked for
  // until it fits.
  eventually([&] { return (size = p.value("[innerWidth, innerHeight]").dump()) == "[640,400]"; });
  EXPECT_EQ(size, "[640,400]");
  // Asks by window id, since the title used to find the window has just been changed.
  EXPECT_EQ(sh("xdotool getwindowname " + win), "renamed \xc3\xa9t\xc3\xa9");
}

TEST(EngineWindow, CloseButtonEndsTheLauncherWithZero) {
  E2E_SKIP_UNLESS_X11("openbox closes it through _NET_CLOSE_WINDOW");
  auto o = launch(kProbe);
  o.extra_args = {"close me"};
  Page p(o);
  ASSERT_TRUE(p.wait_call("client.hello"));
  std::string win = wait_visible_window("close me");
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(close_window(win));
  EXPECT_EQ(p.backend().wait_exit(20s), 0);
}

TEST(EngineWindow, DeferredAndAccessoryStartsKeepTheWindowHidden) {
  E2E_SKIP_UNLESS_X11_WINDOWS("xdotool tells whether the window is shown");
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    bool shown_at_start, shown_later;
  } cases[] = {
      {{{"VELMOR_DEFER_SHOW", "1"}}, false, true},
      {{{"VELMOR_DEFER_SHOW", "true"}}, true, true},  // not exactly 1
      {{{"VELMOR_DEFER_SHOW", "1"}, {"VELMOR_ACTIVATION", "accessory"}}, false, false},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.env.back().first + "=" + c.env.back().second);
    // A title of its own for each case, so the search cannot find the window of another one.
    std::string title = "deferred " + std::to_string(++n);
    auto o = with_env(launch(kProbe), c.env);
    o.extra_args = {title};
    // Taken before the launch, so the launcher's timer cannot have started earlier than t0.
    auto t0 = Clock::now();
    Page p(o);
    // The page loads and calls whether or not its window is on the screen.
    p.ready();
    EXPECT_EQ(p.value("1").dump(), "1");
    // Before the 3-second timer could have fired (it starts after t0). The
    // window manager maps a shown window a moment later, under load after
    // the page is ready.
    const bool in_time = Clock::now() - t0 < 2500ms;
    auto shown = [&] { return !visible_window(title).empty(); };
    // Time left until `t`, never below zero. With a deadline already past, eventually() still
    // makes one check.
    auto until = [](Clock::time_point t) {
      return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()));
    };
    if (c.shown_at_start) {
      // Stops at 2.8 s, short of the 3-second timer, so a window seen here was not shown by that
      // timer. On a machine too slow for in_time the result is not judged.
      const bool on_screen = eventually(shown, until(t0 + 2800ms));
      if (in_time) {
        EXPECT_TRUE(on_screen);
      }
    } else if (in_time) {
      EXPECT_EQ(visible_window(title), "");
      // The launcher's own account agrees: held back, not shown.
      ASSERT_TRUE(p.backend().send("GET 1 win"));
      auto win = p.backend().wait_for("GOT 1 ", 10s);
      ASSERT_TRUE(win);
      EXPECT_NE(win->find("\"visible\":false"), std::string::npos) << *win;
    }
    // The 3-second timer, where there is one, started before the page loaded.
    auto ready = Clock::now();
    if (c.shown_later) {
      EXPECT_TRUE(eventually(shown));
    } else {
      // Past the timer: an accessory start never shows the window by itself.
      EXPECT_TRUE(never_within(until(ready + 3500ms), shown));
    }
  }
}

TEST(EngineStartup, EnvironmentReachesThePage) {
  E2E_SKIP_UNLESS_X11_WINDOWS("xdotool finds the window");
  char tmpl[] = "/tmp/velmor-engine-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  // Two levels that do not exist yet: the stat below passes only if the start creates the parent
  // folder too.
  std::string data = std::string(tmpl) + "/nested/profile";
  std::string icon = std::string(tmpl) + "/icon.png";
  sh("convert -size 40x40 xc:red '" + icon + "'");
  auto o = with_env(launch(kProbe), {{"VELMOR_UA", "VelmorTest/1.0 (probe)"},
                                     {"VELMOR_INJECT", "window.__injected = typeof window.velm;"},
                                     {"VELMOR_WEBVIEW2_DATA", data},
                                     {"VELMOR_ICON", icon}});
  o.extra_args = {"environment probe"};
  Page p(o);
  p.ready();
  EXPECT_EQ(p.value("navigator.userAgent").as_string(), "VelmorTest/1.0 (probe)");
  EXPECT_EQ(p.value("window.__injected").as_string(), "object");  // after the page library
  EXPECT_EQ(p.value("window.__VELM_WIN").as_string(), "main");
  EXPECT_EQ(p.value("typeof window.__webview__.onBind").as_string(), "function");
  struct stat st {};
  EXPECT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  std::string win = wait_visible_window("environment probe");
  ASSERT_FALSE(win.empty());
  // The size must be that of the picture made above, which shows that the icon came from
  // VELMOR_ICON.
  EXPECT_NE(sh("xprop -id " + win + " _NET_WM_ICON | head -n 1").find("Icon (40 x 40)"), std::string::npos);
  ASSERT_TRUE(p.backend().send("QUIT"));
  // The launcher must be gone before the folder is removed, as its profile lies inside.
  EXPECT_EQ(p.backend().wait_exit(20s), 0);
  sh("rm -rf '" + std::string(tmpl) + "'");
}

TEST(EngineStartup, NoMainWindowRunsWithoutABrowser) {
  auto o = with_env(launch(kProbe), {{"VELMOR_NO_MAIN_WINDOW", "1"}});
  o.extra_args = {"no main window"};
  // Uses Backend directly, as there is no page here whose readiness could be waited for.
  Backend b(o);
  ASSERT_TRUE(b.wait_for("SYS theme", 20s));
  ASSERT_TRUE(b.send("EVAL window.__invoke('x')"));
  ASSERT_TRUE(b.send("RET 0123abcd 0 1"));
  ASSERT_TRUE(b.send(R"(RET q7 0 {"a":1})"));
  // The next event must be this answer, so neither the EVAL nor the RET for a page call before it
  // produced one.
  EXPECT_EQ(b.next_event(10s), R"(GOT 7 {"a":1})");
  EXPECT_TRUE(never_within(1s, [] { return !visible_window("no main window").empty(); }));
  ASSERT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(20s), 0);
  // The EVAL above would have caused a CALL line had any page run it.
  for (const auto& line : b.history()) EXPECT_FALSE(velmor::starts_with(line, "CALL")) << line;
}
