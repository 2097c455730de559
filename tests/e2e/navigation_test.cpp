// Navigation questions and events against the real launcher: pages from a
// loopback HTTP server, NAVQ put to this backend, NAVR answers and the
// 400 ms default, NAV start/commit/finish/fail, and RELOAD.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "web_util.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

// Builds the exact text of a NAV event for the main window, so tests can match whole lines. The
// error key appears only when an error is given: kind "fail", url U and error "cannot connect"
// give NAV {"window":"main","kind":"fail","url":"U","error":"cannot connect"}. Nothing is escaped
// for JSON, so arguments must hold no quotes or backslashes.
std::string nav(std::string_view kind, std::string_view url, std::string_view error = {}) {
  std::string s = R"(NAV {"window":"main","kind":")" + std::string(kind) + R"(","url":")" + std::string(url) + "\"";
  if (!error.empty()) s += R"(,"error":")" + std::string(error) + "\"";
  return s + "}";
}

// A TCP socket bound to a free loopback port, not listening yet.
int bind_loopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Value-initialised, so sin_port stays 0 and the kernel picks a free port at bind; getsockname
  // then reads back which one it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  port = ntohs(a.sin_port);
  return fd;
}

// A port where nothing listens: bound, never listened on.
class ClosedPort {
 public:
  // Holding the bound socket for the object's lifetime keeps other programs off the port, while
  // the lack of a listen() makes connections to it fail. The object must therefore outlive the
  // launcher that is pointed at it.
  ClosedPort() : fd_(bind_loopback(port_)) {}
  ~ClosedPort() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  // Must stay declared before fd_: members are initialised in this order, and bind_loopback writes
  // the port here while fd_ is being initialised. The other way round, the 0 would overwrite the
  // port.
  int port_ = 0;
  int fd_;
};

// The pages most tests walk through: /a holds a link with id "l" to /b, and /r redirects to /b.
// Tests declare it before the launcher under test, so the server is still there when that launcher
// is torn down.
struct Site {
  HttpServer http;
  Site() {
    http.route("/a", [](const HttpRequest&) { return HttpResponse::html(probe_html("A", "<a id=l href=/b>b</a>")); });
    http.route("/b", [](const HttpRequest&) { return HttpResponse::html(probe_html("B")); });
    http.route("/r", [](const HttpRequest&) { return HttpResponse::redirect("/b"); });
  }
};

// Starts on /a, answering its question at once, and waits for its finish.
void open_a(Backend& b, Site& s) {
  // This uses up the launcher's first question, n1, which is why tests that call open_a expect n2
  // for the next one.
  auto q = b.wait_for("NAVQ ", 20s);
  ASSERT_TRUE(q);
  ASSERT_TRUE(b.send("NAVR " + token_of(*q) + " allow"));
  ASSERT_TRUE(b.wait_for(nav("finish", s.http.url("/a")), 20s));
}

TEST(Navigation, UnansweredQuestionAllowsAfterTheTimeout) {
  Site s;
  Backend b(launch(s.http.url("/a")));
  auto q = b.wait_for("NAVQ ", 20s);
  ASSERT_TRUE(q);
  // The question holds a token, the window id, the URL and a last field, the latter three set
  // apart by tabs. The token is what a NAVR must repeat.
  EXPECT_EQ(*q, "NAVQ n1 main\t" + s.http.url("/a") + "\tmain");
  // The clock starts when the test has read the question, a little after the launcher began its
  // 400 ms wait. The bound of 300 ms leaves room for that delay.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(b.wait_for(nav("start", s.http.url("/a")), 10s));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  ASSERT_TRUE(b.wait_for(nav("commit", s.http.url("/a")), 10s));
  ASSERT_TRUE(b.wait_for(nav("finish", s.http.url("/a")), 10s));
  // The answer after the time-out changes nothing.
  ASSERT_TRUE(b.send("NAVR n1 deny"));
  sync(b);
  // The three are the start, commit and finish awaited above; one more would mean the late deny
  // had an effect.
  EXPECT_EQ(lines_with(b, "NAV ").size(), 3u);
}

TEST(Navigation, AnswersDecideTheNavigation) {
  struct Case {
    const char* answer;
    bool goes;
  };
  // "yes" is not a known answer and is expected to act like allow. Each round has its own server
  // and launcher, so tokens begin at n1 again and the page is back on /a.
  for (Case c : {Case{"deny", false}, Case{"allow", true}, Case{"yes", true}}) {
    SCOPED_TRACE(c.answer);
    Site s;
    Backend b(launch(s.http.url("/a")));
    open_a(b, s);
    ASSERT_TRUE(b.send("EVAL document.getElementById('l').click()"));
    auto q = b.wait_for("NAVQ ", 10s);
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, "NAVQ n2 main\t" + s.http.url("/b") + "\tmain");
    ASSERT_TRUE(b.send("NAVR " + token_of(*q) + " " + c.answer));
    if (c.goes) {
      ASSERT_TRUE(b.wait_for(nav("start", s.http.url("/b")), 10s));
      ASSERT_TRUE(b.wait_for(nav("finish", s.http.url("/b")), 10s));
    } else {
      // Refused: the page does not start to leave.
      EXPECT_TRUE(nothing_arrives_within(b, 800ms, nav("start", s.http.url("/b"))));
      sync(b);
      // The refusal leaves no trace among the events, not even a fail: the last one is still the
      // finish of /a.
      EXPECT_EQ(lines_with(b, "NAV ").back(), nav("finish", s.http.url("/a")));
      auto asked = s.http.requested();
      // The server's own record shows that the refused page was not fetched either, which the
      // events alone could not tell.
      EXPECT_EQ(std::count(asked.begin(), asked.end(), "/b"), 0);
    }
  }
}

TEST(Navigation, RedirectIsAskedAgainAndBackForwardIsNot) {
  Site s;
  Backend b(launch(s.http.url("/a")));
  open_a(b, s);
  ASSERT_TRUE(b.send("EVAL location.href = '/r'"));
  auto q = b.wait_for("NAVQ ", 10s);
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, "NAVQ n2 main\t" + s.http.url("/r") + "\tmain");
  ASSERT_TRUE(b.send("NAVR n2 allow"));
  auto q2 = b.wait_for("NAVQ ", 10s);
  ASSERT_TRUE(q2);
  // The redirect target gets a token of its own, so the allow given to n2 for /r does not cover
  // /b.
  EXPECT_EQ(*q2, "NAVQ n3 main\t" + s.http.url("/b") + "\tmain");
  ASSERT_TRUE(b.send("NAVR n3 allow"));
  ASSERT_TRUE(b.wait_for(nav("finish", s.http.url("/b")), 10s));

  ASSERT_TRUE(b.send("EVAL history.back()"));
  ASSERT_TRUE(b.wait_for(nav("start", s.http.url("/a")), 10s));
  ASSERT_TRUE(b.wait_for(nav("finish", s.http.url("/a")), 10s));
  // The three are /a, /r and /b. The count is what proves that going back was not asked about: an
  // unanswered question would time out into an allow, and the start and finish above would arrive
  // all the same.
  EXPECT_EQ(lines_with(b, "NAVQ ").size(), 3u);
}

TEST(Navigation, OtherSchemesPassUnaskedAndDataUrlsAreNotReported) {
  Backend b(launch(kProbePath));
  ASSERT_TRUE(b.wait_for(nav("start", kProbeFileUrl()), 20s));
  ASSERT_TRUE(b.wait_for(nav("finish", kProbeFileUrl()), 20s));
  ASSERT_TRUE(b.send("EVAL location.href = 'data:text/html,<p>x</p>'"));
  // Neither asked about nor reported, however long the load takes.
  EXPECT_TRUE(nothing_arrives_within(b, 1s, [](std::string_view l) {
    return l.starts_with("NAVQ ") || l.starts_with("NAV ");
  }));
  sync(b);
  // Covers the whole run, so it also shows that the file page loaded at the start was not asked
  // about.
  EXPECT_TRUE(lines_with(b, "NAVQ ").empty());
  EXPECT_EQ(lines_with(b, "NAV ").back(), nav("finish", kProbeFileUrl()));
}

TEST(Navigation, ExternalSchemeIsAskedWithAnEmptyKindAndOpensOnlyOnExternal) {
  // This launcher only lends its directory to the desktop handler. The one under test is b,
  // started with the handler's environment.
  Backend probe(launch("about:blank"));
  std::string dir = probe.dir();
  DesktopHandler desktop(dir);
  Site s;
  s.http.route("/m", [](const HttpRequest&) {
    return HttpResponse::html(probe_html("M", "<a id=m href='mailto:someone@example.org'>m</a>"));
  });
  Backend b(with_env(launch(s.http.url("/m")), desktop.env()));
  auto q = b.wait_for("NAVQ ", 20s);
  ASSERT_TRUE(q);
  ASSERT_TRUE(b.send("NAVR " + token_of(*q) + " allow"));
  ASSERT_TRUE(b.wait_for(nav("finish", s.http.url("/m")), 20s));
  // The link is clicked once for each answer, yet the handler is expected to have opened one
  // address in all, so the allow round must open nothing.
  for (const char* answer : {"allow", "external"}) {
    ASSERT_TRUE(b.send("EVAL document.getElementById('m').click()"));
    auto ext = b.wait_for("NAVQ ", 10s);
    ASSERT_TRUE(ext);
    // Position 5 is the first character of the token, so the search finds the space after it and
    // the token drops out of the comparison: in "NAVQ n2 main" the space is at 7 and the rest
    // begins " main". The text ends in a tab because the kind after it is empty.
    EXPECT_EQ(ext->substr(ext->find(' ', 5)), " main\tmailto:someone@example.org\t");
    ASSERT_TRUE(b.send("NAVR " + token_of(*ext) + " " + answer));
  }
  EXPECT_EQ(desktop.opened(1), std::vector<std::string>{"mailto:someone@example.org"});
  EXPECT_EQ(lines_with(b, "NAV ").back(), nav("finish", s.http.url("/m")));
}

TEST(Navigation, ExternalAnswerOpensTheSystemBrowserAndStays) {
  Backend probe(launch("about:blank"));
  DesktopHandler desktop(probe.dir());
  Site s;
  Backend b(with_env(launch(s.http.url("/a")), desktop.env()));
  open_a(b, s);
  ASSERT_TRUE(b.send("EVAL document.getElementById('l').click()"));
  auto q = b.wait_for("NAVQ ", 10s);
  ASSERT_TRUE(q);
  ASSERT_TRUE(b.send("NAVR " + token_of(*q) + " external"));
  EXPECT_EQ(desktop.opened(1), std::vector<std::string>{s.http.url("/b")});
  sync(b);
  // The page did not leave: nothing was reported after the finish of /a.
  EXPECT_EQ(lines_with(b, "NAV ").back(), nav("finish", s.http.url("/a")));
}

TEST(Navigation, FailuresCarryTheirErrorText) {
  ClosedPort closed;
  std::string refused = closed.url();
  struct Case {
    std::string url, error;
  };
  // The .invalid domain is reserved and never resolves, so the second case needs no particular
  // network.
  for (const Case& c : {Case{refused, "cannot connect"}, Case{"http://no-such-host.invalid/", "host name not resolved"}}) {
    SCOPED_TRACE(c.url);
    Backend b(launch(c.url));
    auto q = b.wait_for("NAVQ ", 20s);
    ASSERT_TRUE(q);
    ASSERT_TRUE(b.send("NAVR " + token_of(*q) + " allow"));
    ASSERT_TRUE(b.wait_for(nav("start", c.url), 10s));
    // Waits for the kind alone and compares the full line afterwards, so a wrong error text shows
    // up as a readable difference and not as a time-out.
    auto fail = b.wait_for(R"(NAV {"window":"main","kind":"fail")", 30s);
    ASSERT_TRUE(fail);
    EXPECT_EQ(*fail, nav("fail", c.url, c.error));
    sync(b);
    EXPECT_TRUE(lines_with(b, nav("finish", c.url)).empty());
  }
}

// An HTTPS server whose certificate no one signed (openssl s_server).
class SelfSignedServer {
 public:
  // Blocks until the server accepts connections or 5 s have passed, so a test can launch against
  // url() at once. The key and certificate go into dir, which must exist for as long as the server
  // may read them.
  explicit SelfSignedServer(const std::string& dir) {
    // -nodes leaves the key unencrypted; otherwise openssl would ask for a passphrase.
    sh("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout '" + dir + "/key.pem' -out '" +
       dir + "/cert.pem' 2>/dev/null");
    // This socket only finds a free port. It is closed before the fork, since openssl has to bind
    // the same port itself.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::close(fd);
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string port = std::to_string(port_);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", port.c_str(), "-cert",
               (dir + "/cert.pem").c_str(), "-key", (dir + "/key.pem").c_str(), static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit ends the child without running the exit handlers it
      // inherited from the test process.
      _exit(127);
    }
    // Each try uses a new socket. The address already holds the chosen port, because getsockname
    // filled it in above.
    eventually([&] {
      int c = ::socket(AF_INET, SOCK_STREAM, 0);
      bool up = ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(c);
      return up;
    }, 5s);
  }
  ~SelfSignedServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(Navigation, AnUntrustedCertificateFails) {
  Backend probe(launch("about:blank"));
  SelfSignedServer tls(probe.dir());
  Backend b(launch(tls.url()));
  auto q = b.wait_for("NAVQ ", 20s);
  ASSERT_TRUE(q);
  // Allowing the navigation does not waive the certificate check: the failure below comes after
  // this answer.
  ASSERT_TRUE(b.send("NAVR " + token_of(*q) + " allow"));
  auto fail = b.wait_for(R"(NAV {"window":"main","kind":"fail")", 30s);
  ASSERT_TRUE(fail);
  EXPECT_EQ(*fail, nav("fail", tls.url(), "certificate error"));
  sync(b);
  EXPECT_TRUE(lines_with(b, nav("finish", tls.url())).empty());
}

// Answers every connection on loopback with a reset, or with bytes that
// are no HTTP response.
class BrokenServer {
 public:
  enum class Answer { reset, garbage };
  explicit BrokenServer(Answer answer) : answer_(answer) {
    fd_ = bind_loopback(port_);
    ::listen(fd_, 16);
    // Started last, once the socket listens, because serve() uses the descriptor and the answer
    // straight away.
    thread_ = std::thread([this] { serve(); });
  }
  ~BrokenServer() {
    // The order matters: the flag ends the loop, join waits for it, and only then is the socket
    // closed. Closing first could leave the thread polling a descriptor number that has since been
    // reused.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Wakes at least every 100 ms when idle, so that stop_ is noticed without a connection. A
      // time-out and an error both go back to the check.
      if (::poll(&p, 1, 100) <= 0) continue;
      // Close-on-exec matters here: a launcher started meanwhile would otherwise inherit the
      // connection and hold it open after the close below.
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      char buf[4096];
      // The request is read before answering. Closing with unread data can itself send a reset,
      // which would turn the garbage case into the other one.
      [[maybe_unused]] ssize_t got = ::recv(c, buf, sizeof buf, 0);
      if (answer_ == Answer::reset) {
        // Lingering switched on with a time of zero makes close() send a reset instead of an
        // orderly end.
        linger l{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      } else {
        static constexpr char kGarbage[] = "\x01\x02 no status line here\r\n\r\n";
        // The size less 1 leaves out the string's closing zero byte. MSG_NOSIGNAL keeps a client
        // that has already gone from killing the test process with SIGPIPE.
        [[maybe_unused]] ssize_t sent = ::send(c, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }

  Answer answer_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it on the test's thread while serve() reads it on its own.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A failed navigation ends with its fail event: WebKit's error page does
// not take its place, so nothing commits or finishes under the failed URL
// and no page library runs there. The page shown before stays.
TEST(Navigation, AFailedNavigationEndsWithItsFailure) {
  Backend probe(launch("about:blank"));
  SelfSignedServer tls(probe.dir());
  BrokenServer reset(BrokenServer::Answer::reset), garbage(BrokenServer::Answer::garbage);
  ClosedPort closed;
  std::string refused = closed.url();
  std::string missing = "file://" + kPages + "no-such-page.html";
  struct Case {
    std::string url, error;
  };
  for (const Case& c : {Case{refused, "cannot connect"}, Case{reset.url(), "connection reset"},
                        Case{garbage.url(), "invalid server response"}, Case{tls.url(), "certificate error"},
                        Case{missing, "No such file or directory"}}) {
    SCOPED_TRACE(c.url);
    Site s;
    Backend b(launch(kProbePath));
    ASSERT_TRUE(b.wait_for(nav("finish", kProbeFileUrl()), 20s));
    // Remembers how many events the probe page caused, so that they can be cut off before the
    // comparison below.
    std::size_t before = lines_with(b, "NAV ").size();
    ASSERT_TRUE(b.send("EVAL location.href = '" + c.url + "'"));
    // File URLs are not asked about, so waiting for a question here would run into the time-out.
    if (c.url != missing) {
      auto q = b.wait_for("NAVQ ", 10s);
      ASSERT_TRUE(q);
      ASSERT_TRUE(b.send("NAVR " + token_of(*q) + " allow"));
    }
    auto fail = b.wait_for(R"(NAV {"window":"main","kind":"fail")", 30s);
    ASSERT_TRUE(fail);
    if (c.url == missing) {
      // Not an error of the table: the engine's own words.
      EXPECT_NE(fail->find(c.error), std::string::npos) << *fail;
      EXPECT_EQ(fail->find("web error"), std::string::npos) << *fail;
    } else {
      EXPECT_EQ(*fail, nav("fail", c.url, c.error));
    }
    // The next navigation is the next thing the backend hears of.
    ASSERT_TRUE(b.send("EVAL location.href = '" + s.http.url("/b") + "'"));
    auto q = b.wait_for("NAVQ ", 10s);
    ASSERT_TRUE(q);
    ASSERT_TRUE(b.send("NAVR " + token_of(*q) + " allow"));
    ASSERT_TRUE(b.wait_for(nav("finish", s.http.url("/b")), 20s));
    auto navs = lines_with(b, "NAV ");
    navs.erase(navs.begin(), navs.begin() + static_cast<std::ptrdiff_t>(before));
    // The failed navigation contributes only its start and its fail. A commit or finish from an
    // error page would land between them and the start of /b and break the equality.
    std::vector<std::string> expected = {nav("start", c.url), *fail, nav("start", s.http.url("/b")),
                                         nav("commit", s.http.url("/b")), nav("finish", s.http.url("/b"))};
    EXPECT_EQ(navs, expected);
    // The page library ran on the probe and on /b, nowhere else.
    auto calls = lines_with(b, "CALL ");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& l) { return l.find("client.hello") != std::string::npos; }),
              2);
  }
}

TEST(Navigation, ReloadAsksAgainAndBadAnswersAreIgnored) {
  Site s;
  Backend b(launch(s.http.url("/a")));
  open_a(b, s);
  // In turn: a token already answered, one never given out, one with no answer, no token at all,
  // and a RELOAD with an argument.
  for (const char* bad : {"NAVR n1 allow", "NAVR n77 allow", "NAVR n2", "NAVR ", "RELOAD now"}) {
    ASSERT_TRUE(b.send(bad));
  }
  sync(b);
  // Still only the question for /a, so "RELOAD now" did not reload.
  EXPECT_EQ(lines_with(b, "NAVQ ").size(), 1u);
  ASSERT_TRUE(b.send("RELOAD"));
  auto q = b.wait_for("NAVQ ", 10s);
  ASSERT_TRUE(q);
  // This is the token the bare "NAVR n2" named too early; that line must not count as an answer in
  // advance.
  EXPECT_EQ(*q, "NAVQ n2 main\t" + s.http.url("/a") + "\tmain");
  ASSERT_TRUE(b.send("NAVR n2 allow"));
  ASSERT_TRUE(b.wait_for(nav("start", s.http.url("/a")), 10s));
  ASSERT_TRUE(b.wait_for(nav("finish", s.http.url("/a")), 10s));
}

}  // namespace

namespace {

using namespace e2e;
using velmor::peer::Backend;

TEST(Navigation, SecondaryWindowsAskUnderTheirId) {
  Site s;
  Backend b(launch(kProbePath));
  ASSERT_TRUE(b.send("WINOPEN w1\t" + s.http.url("/a") + "\tw1"));
  auto q = b.wait_for("NAVQ ", 20s);
  ASSERT_TRUE(q);
  // The main window shows a file page, which raises no question, so the first token goes to w1.
  EXPECT_EQ(*q, "NAVQ n1 w1\t" + s.http.url("/a") + "\tmain");
  ASSERT_TRUE(b.send("NAVR n1 allow"));
  // Written out by hand because nav() builds lines for the main window only.
  ASSERT_TRUE(b.wait_for(R"(NAV {"window":"w1","kind":"finish","url":")" + s.http.url("/a") + "\"}", 20s));
  ASSERT_TRUE(b.send("EVAL@w1 location.href = '/b'"));
  auto q2 = b.wait_for("NAVQ ", 20s);
  ASSERT_TRUE(q2);
  EXPECT_EQ(*q2, "NAVQ n2 w1\t" + s.http.url("/b") + "\tmain");
  // The window goes before the answer: the answer finds nothing to do.
  ASSERT_TRUE(b.send("WINCLOSE w1"));
  ASSERT_TRUE(b.wait_for("WINCLOSED w1", 20s));
  ASSERT_TRUE(b.send("NAVR n2 allow"));
  sync(b);
  // The text stops right after the URL, before the closing quote, so an event would be found
  // whatever followed it.
  EXPECT_TRUE(lines_with(b, R"(NAV {"window":"w1","kind":"start","url":")" + s.http.url("/b")).empty());
}

}  // namespace

namespace {

using namespace e2e;
using velmor::peer::Backend;

// The page's web process dies: NAV crash with the page's URL.
TEST(Navigation, AWebProcessThatDiesIsACrash) {
  Backend b(launch(kProbePath));
  // The page has to be up before its process is looked for and killed.
  ASSERT_TRUE(b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));
  // WebKit's web processes are children of the launcher (or of its network
  // process); the one showing the page is the WebKitWebProcess.
  std::string pids = sh("pgrep -f WebKitWebProcess -P " + std::to_string(b.pid()));
  ASSERT_FALSE(pids.empty());
  // SIGKILL cannot be caught, so the web process gets no chance to say goodbye and the launcher
  // has to notice the death itself.
  sh("kill -9 " + pids);
  auto crash = b.wait_for(R"(NAV {"window":"main","kind":"crash")", 20s);
  ASSERT_TRUE(crash);
  EXPECT_EQ(*crash, R"(NAV {"window":"main","kind":"crash","url":"file://)" + kProbePath + "\"}");
}

}  // namespace
