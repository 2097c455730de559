// Web content's pure parts: navigation lines and error texts, the question
// table, cookie requests and replies.
#include <gtest/gtest.h>

#include <set>

#include "web/cookies.h"
#include "web/downloads.h"
#include "web/drops.h"
#include "web/navigation.h"
#include "web/page_services.h"
#include "web/popups.h"
#include "web/questions.h"
#include "web/share_files.h"

namespace velmor {
namespace {

// Pages filled from data:, blob: or about:srcdoc produce no event, while the empty URL and
// about:blank do. A caller must therefore be ready for an empty result.
TEST(NavigationLines, EventsAreSentOnlyForShownUrls) {
  struct Case {
    std::string_view url;
    bool sent;
  };
  for (Case c : {Case{"", true}, Case{"about:blank", true}, Case{"http://a/", true}, Case{"https://a/", true},
                 Case{"file:///x", true}, Case{"data:text/html,x", false}, Case{"blob:http://a/1", false},
                 Case{"about:srcdoc", false}}) {
    EXPECT_EQ(nav_event("w1", NavKind::start, c.url).has_value(), c.sent) << c.url;
  }
  EXPECT_EQ(*nav_event("main", NavKind::fail, "http://a/\"q\"", "cannot connect"),
            R"(NAV {"window":"main","kind":"fail","url":"http://a/\"q\"","error":"cannot connect"})");
  // The question is tab-separated, unlike the JSON of NAV. The flag decides the last field: true
  // leaves it empty but keeps its tab, false repeats the window's name.
  EXPECT_EQ(navq_event("n3", "w", "mailto:x", true), "NAVQ n3 w\tmailto:x\t");
  EXPECT_EQ(navq_event("n4", "main", "http://a/", false), "NAVQ n4 main\thttp://a/\tmain");
}

TEST(NavigationLines, SchemesAndAnswers) {
  // Schemes are matched regardless of case.
  EXPECT_TRUE(browser_shows_scheme("HTTPS://a/"));
  EXPECT_TRUE(browser_shows_scheme("about:blank"));
  EXPECT_FALSE(browser_shows_scheme("mailto:x@y"));
  EXPECT_FALSE(browser_shows_scheme("tel:123"));
  EXPECT_FALSE(browser_shows_scheme("myapp://open"));
  EXPECT_EQ(nav_answer("deny"), NavAnswer::deny);
  EXPECT_EQ(nav_answer("external"), NavAnswer::external);
  // Answers, unlike schemes, must match exactly. "Deny" is not "deny", and any answer not
  // recognised here, including an empty one, lets the navigation go ahead.
  EXPECT_EQ(nav_answer("Deny"), NavAnswer::allow);
  EXPECT_EQ(nav_answer(""), NavAnswer::allow);
}

TEST(NavigationLines, ErrorsMapToTheirTexts) {
  // An error goes through two steps: web_error_status turns domain and code into a status, and
  // fail_error_text turns that into a text. Codes are only unique within their domain. An empty
  // text means the failure is not reported, as for WebKit's 302, a cancelled load.
  struct Case {
    std::string_view domain;
    int code;
    std::optional<std::string> text;
  };
  for (const Case& c : {
           Case{"g-io-error-quark", 39, "cannot connect"},
           Case{"g-io-error-quark", 24, "timeout"},
           Case{"g-io-error-quark", 44, "connection reset"},
           Case{"g-io-error-quark", 37, "web error 6"},
           Case{"g-resolver-error-quark", 0, "host name not resolved"},
           Case{"g-tls-error-quark", 3, "certificate error"},
           Case{"soup-session-error-quark", 2, "invalid server response"},
           Case{"WebKitNetworkError", 302, std::nullopt},
           Case{"WebKitPolicyError", 102, std::nullopt},
           Case{"g-io-error-quark", 19, std::nullopt},
           Case{"WebKitNetworkError", 303, "web error 0"},
       }) {
    EXPECT_EQ(fail_error_text(web_error_status(c.domain, c.code)), c.text) << c.domain << " " << c.code;
  }
  EXPECT_EQ(fail_error_text(9), std::nullopt);
  EXPECT_EQ(fail_error_text(5), "certificate error");
  // An error the table does not know is told in the engine's words; the
  // table's own texts and silences stay.
  const std::string_view said = "Error opening file /x.html: No such file or directory";
  // Status 0 stands for an error not in the table; without the engine's words its text is "web
  // error 0".
  EXPECT_EQ(fail_error_text(0, said), std::string(said));
  EXPECT_EQ(fail_error_text(6, said), "web error 6");
  EXPECT_EQ(fail_error_text(12, said), "cannot connect");
  EXPECT_EQ(fail_error_text(14, said), std::nullopt);
}

TEST(QuestionTable, TokensCountFromOneAndAnswerOnce) {
  // The letter is the prefix of each token the table gives out.
  QuestionTable<int> t('p');
  EXPECT_EQ(t.add(10), "p1");
  EXPECT_EQ(t.add(20), "p2");
  EXPECT_EQ(t.take("p1"), 10);
  // Taking a question removes it, so a repeated answer finds nothing and cannot be applied twice.
  EXPECT_EQ(t.take("p1"), std::nullopt);
  EXPECT_EQ(t.take("p9"), std::nullopt);
  int dropped = 0;
  // The first callback picks the entries to remove, the second receives each removed value so that
  // its owner can still settle it.
  t.drop_if([](int v) { return v == 20; }, [&](int v) { dropped = v; });
  EXPECT_EQ(dropped, 20);
  EXPECT_EQ(t.size(), 0u);
  // The counter goes on although the table is empty. A late answer to p1 or p2 can therefore never
  // hit a newer question.
  EXPECT_EQ(t.add(30), "p3");
}

TEST(Cookies, RequestsSplitAndUnescape) {
  // The line is split at real tabs before the fields are unescaped, so the escaped tab ends up
  // inside the name. The order is name, value, domain, path, expiry, secure, HTTP-only and
  // same-site.
  CookieRequest r = parse_cookie_request("set\ta\\tb\tv\\\\1\t.example.org\t/\t500\t1\t0\tstrict");
  EXPECT_EQ(r.op, CookieRequest::Op::set);
  EXPECT_EQ(r.name, "a\tb");
  EXPECT_EQ(r.value, "v\\1");
  EXPECT_EQ(r.domain, ".example.org");
  EXPECT_EQ(r.expires_ms, 500.0);
  EXPECT_TRUE(r.secure);
  EXPECT_FALSE(r.http_only);
  EXPECT_EQ(r.same_site, "strict");
  // Missing fields read as empty, and a missing expiry stays unset instead of becoming 0, which
  // would be a time long past.
  EXPECT_EQ(parse_cookie_request("set\tn").expires_ms, std::nullopt);
  // Operations are case-sensitive; whatever is not known becomes bad.
  EXPECT_EQ(parse_cookie_request("GET").op, CookieRequest::Op::bad);
  EXPECT_EQ(parse_cookie_request("").op, CookieRequest::Op::bad);
  CookieRequest d = parse_cookie_request("delete\tn");
  EXPECT_EQ(d.op, CookieRequest::Op::remove);
  EXPECT_EQ(d.domain, "");
}

TEST(Cookies, OnlyStorableCookiesAreStored) {
  // Domain and path default to valid values, so a case that leaves them out is decided by name and
  // value alone.
  auto with = [](std::string name, std::string value, std::string domain = "localhost", std::string path = "/") {
    CookieRequest r;
    r.op = CookieRequest::Op::set;
    r.name = std::move(name);
    r.value = std::move(value);
    r.domain = std::move(domain);
    r.path = std::move(path);
    return cookie_storable(r);
  };
  EXPECT_TRUE(with("sid", "abc=def"));
  EXPECT_FALSE(with("", "v"));
  EXPECT_TRUE(with("a\tb", "v"));
  EXPECT_FALSE(with("a\rb", "v"));
  // A semicolon would end the value and let the rest be read as cookie attributes.
  EXPECT_FALSE(with("a", "v; Domain=evil.example"));
  // The first equals sign separates name from value, so a name cannot contain one, while the value
  // "abc=def" above can.
  EXPECT_FALSE(with("a=b", "v"));
  EXPECT_FALSE(with("a", "line\nbreak"));
  EXPECT_FALSE(with("a", std::string(5000, 'x')));
  EXPECT_TRUE(with("a", std::string(4000, 'x')));
  // UTF-8 only, in every field the store keeps.
  EXPECT_TRUE(with("caf\xc3\xa9", "\xe2\x82\xac", "b\xc3\xbc" "cher.example", "/\xc3\xa9"));
  EXPECT_FALSE(with("n\xff", "v"));
  EXPECT_FALSE(with("n", "v\xc3"));
  EXPECT_FALSE(with("n", "v", "local\xffhost"));
  // These three bytes encode a surrogate, which UTF-8 does not allow.
  EXPECT_FALSE(with("n", "v", "localhost", "/\xed\xa0\x80"));
}

TEST(Cookies, ReplyObjects) {
  // Seconds become milliseconds and the fraction is dropped: 250.5 gives 250. A negative expiry
  // means there is none.
  EXPECT_EQ(expiry_ms(0.2505), 250);
  EXPECT_EQ(expiry_ms(-1), std::nullopt);
  // The unknown same-site value "weird" is written as "none", and the missing expiry as null.
  CookieInfo c{"n", "v\"", "a.org", "/", std::nullopt, true, false, "weird"};
  JsonWriter out;
  write_cookie_json(out, c);
  EXPECT_EQ(out.text(),
            R"({"name":"n","value":"v\"","domain":"a.org","path":"/","expires":null,"secure":true,"httpOnly":false,"sameSite":"none"})");
}

TEST(Popups, AnswersLeadToTheirActions) {
  struct Case {
    bool window;
    std::string_view decision, fallback, action;
  };
  // The decision is tried first, then the fallback. With the flag false, "window" is not accepted
  // as a decision and the fallback applies; if that is not a known action either, as with
  // "something", the result is external.
  for (Case c : {Case{false, "window", "external", "external"}, Case{false, "window", "deny", "deny"},
                 Case{false, "", "something", "external"}, Case{false, "deny", "external", "deny"},
                 Case{true, "", "window", "window"}, Case{true, "external", "window", "external"},
                 Case{true, "nonsense", "window", "window"}}) {
    EXPECT_EQ(popup_action(c.window, c.decision, c.fallback), c.action) << c.decision << "/" << c.fallback;
  }
  EXPECT_EQ(popup_default(""), "external");
  EXPECT_EQ(popup_default("deny"), "deny");
  // A size below the minimum is replaced by the default rather than raised to the minimum: 119
  // gives 900, while 120 is kept. Heights work the same way with 90 and 600.
  EXPECT_EQ(popup_width(119), 900);
  EXPECT_EQ(popup_width(120), 120);
  EXPECT_EQ(popup_height(89), 600);
  EXPECT_EQ(popup_height(90), 90);
  // Names are matched without regard to case or surrounding spaces, and screenY is another name
  // for top. Unknown names, entries without a value and entries without a name are skipped, so
  // "width2" does not disturb width.
  PopupFeatures f = parse_popup_features("width=300, HEIGHT=200,left=-10,screenY=20,toolbar=no,width2,=5");
  EXPECT_EQ(f.width, 300);
  EXPECT_EQ(f.height, 200);
  EXPECT_EQ(f.left, -10);
  EXPECT_EQ(f.top, 20);
  // A value that is not a number leaves its field unset, so it cannot be mistaken for a size of 0.
  PopupFeatures none = parse_popup_features("width=wide,height=");
  EXPECT_FALSE(none.width || none.height || none.left || none.top);
  EXPECT_EQ(popupq_event("p1", "-", "main", "http://a/", "external"), "POPUPQ p1 -\tmain\thttp://a/\texternal");
  // A popup that got no window is reported with null, not with an empty name.
  EXPECT_EQ(popup_event(std::nullopt, "u", "deny"), R"(POPUP {"window":null,"url":"u","action":"deny"})");
}

TEST(Downloads, SafeFileNames) {
  struct Case {
    std::string in, out;
  };
  // Only the part after the last slash or backslash is kept, control characters are removed, and a
  // name that ends up empty or as ".." becomes "download". Long names are cut to 240 bytes in
  // front of the extension: 236 + 4 for ".txt".
  for (const Case& c : {Case{"report.pdf", "report.pdf"}, Case{"../../etc/passwd", "passwd"},
                        Case{"a\\b\\..\\win.txt", "win.txt"}, Case{"..", "download"}, Case{"dir/", "download"},
                        Case{"", "download"}, Case{"tab\tbell\x07\x7f.txt", "tabbell.txt"}, Case{".env", ".env"},
                        Case{std::string(300, 'n') + ".txt", std::string(236, 'n') + ".txt"}}) {
    EXPECT_EQ(safe_file_name(c.in), c.out) << c.in.substr(0, 30);
  }
  // A multi-byte character is never cut in half.
  std::string e;
  for (int i = 0; i < 130; ++i) e += "\xc3\xa9";
  std::string cut = safe_file_name(e);
  // The input has 130 * 2 = 260 bytes; 240 of them are 120 whole characters.
  EXPECT_EQ(cut.size(), 240u);
}

TEST(Downloads, FreeNames) {
  std::set<std::string> taken;
  // Captures taken by reference, so each new assignment below changes what free_name sees.
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  EXPECT_EQ(free_name("/d", "report.pdf", exists), "/d/report.pdf");
  // Numbering starts at 2 and goes in front of the extension. With 2 taken as well, 3 is the first
  // free one.
  taken = {"/d/report.pdf", "/d/report (2).pdf"};
  EXPECT_EQ(free_name("/d", "report.pdf", exists), "/d/report (3).pdf");
  taken = {"/d/data"};
  EXPECT_EQ(free_name("/d", "data", exists), "/d/data (2)");
  taken = {"/d/.env"};
  // The only dot is the first character, so the stem is empty and the number lands before it.
  EXPECT_EQ(free_name("/d", ".env", exists), "/d/ (2).env");
  taken = {"/d/x"};
  for (int n = 2; n <= 999; ++n) taken.insert("/d/x (" + std::to_string(n) + ")");
  // After 999 the search gives up and returns the plain name, although it is taken. Callers cannot
  // read the result as proof that the file does not exist.
  EXPECT_EQ(free_name("/d", "x", exists), "/d/x");
  // The engine's partial file takes its name as well.
  taken = {"/d/x.txt.wkdownload", "/d/x (2).txt"};
  EXPECT_EQ(free_name("/d", "x.txt", exists), "/d/x (3).txt");
}

TEST(Downloads, DeclaredDotFilesKeepTheirDots) {
  struct Case {
    std::string_view engine, declared, out;
  };
  // Leading dots are restored from the declared name when the rest agrees with the engine's name.
  // An extension the engine added is dropped too, but only if it is a single one and the declared
  // name has none: "env.png" becomes ".env", while "hidden.txt.png" and "env.tar.gz" stay. Names
  // that do not match keep the engine's version.
  for (const Case& c : {Case{"env", ".env", ".env"}, Case{"hidden.txt", ".hidden.txt", ".hidden.txt"},
                        Case{"a.b", "..a.b", "..a.b"}, Case{"report.pdf", "report.pdf", "report.pdf"},
                        Case{"report.pdf", "", "report.pdf"}, Case{"other.txt", ".env", "other.txt"},
                        Case{"env", "x.env", "env"}, Case{"", "..", ""}, Case{"env", "", "env"},
                        Case{"env.png", ".env", ".env"}, Case{"hidden.txt.png", ".hidden.txt", "hidden.txt.png"},
                        Case{"envy.png", ".env", "envy.png"}, Case{"env.tar.gz", ".env", "env.tar.gz"},
                        Case{"env.", ".env", "env."}}) {
    EXPECT_EQ(suggested_name(c.engine, c.declared), c.out) << c.declared;
  }
  // The other name rules still apply to what is taken back.
  EXPECT_EQ(safe_file_name(suggested_name("passwd", "../passwd")), "passwd");
  EXPECT_EQ(safe_file_name(suggested_name(".", "..")), "download");
}

TEST(Downloads, ProgressThrottleAndEvents) {
  std::int64_t last = 0;
  int sent = 0;
  // progress_due stores the time in last whenever it says yes, and the next yes needs a gap of
  // 300. Calls in between leave it alone, so refused updates do not push the next one back.
  for (std::int64_t t = 1000; t < 2000; t += 100) sent += progress_due(t, last) ? 1 : 0;
  EXPECT_EQ(sent, 4);  // 1000, 1300, 1600, 1900
  DownloadEvent e;
  e.id = 3;
  e.url = "u";
  e.filename = "f";
  e.path = "/p";
  e.state = "progress";
  e.bytes = 10;
  // An unknown total of 0 is sent as -1, so it cannot be read as an empty file.
  e.total = 0;
  EXPECT_EQ(download_event(e), R"(DOWNLOAD {"id":3,"url":"u","filename":"f","path":"/p","state":"progress","bytes":10,"total":-1})");
  EXPECT_EQ(download_error(interrupt_reason(499)), "download interrupted (12)");
}

TEST(PageServices, CallIdsScriptsAndReplies) {
  EXPECT_EQ(window_of_call("0123abcd"), "main");
  EXPECT_EQ(window_of_call("w1:7"), "w1");
  // The id is cut at the last colon, because a window name may contain colons itself. Without any
  // colon the call belongs to main.
  EXPECT_EQ(window_of_call("k:1:5"), "k:1");
  EXPECT_EQ(window_of_call(":7"), "");
  std::string js = find_script("it's \"q\"\n", true, false);
  // The search text goes into the script as a quoted literal. Quotes and line breaks in it have to
  // be escaped, or they would end the literal and break the script.
  EXPECT_NE(js.find(R"(("it's \"q\"\n",true,false))"), std::string::npos) << js;
  EXPECT_EQ(find_answer(""), R"({"found":false})");
  // A script that returns nothing yields an empty text or "null"; both are turned into a proper
  // reply. Real answers pass through as they are.
  EXPECT_EQ(find_answer("null"), R"({"found":false})");
  EXPECT_EQ(find_answer(R"({"found":true})"), R"({"found":true})");
  // Port 443 is the default for https and is left out, while 8080 below is shown. URLs without a
  // host fall back to the application's name.
  EXPECT_EQ(dialog_caption("https://example.org:443/x", "App"), "example.org");
  EXPECT_EQ(dialog_caption("http://127.0.0.1:8080/", "App"), "127.0.0.1:8080");
  EXPECT_EQ(dialog_caption("file:///home/a.html", "App"), "App");
  EXPECT_EQ(dialog_caption("about:blank", "App"), "App");
  EXPECT_EQ(leave_page_message(""), "Changes you made may not be saved.");
  EXPECT_EQ(leave_page_message("x"), "x");
  EXPECT_EQ(pdf_written("C:\\a\"b.pdf"), R"({"ok":true,"path":"C:\\a\"b.pdf"})");
}

TEST(Drops, PathsAreQuoted) {
  EXPECT_EQ(drop_event({}), "DROP []");
  EXPECT_EQ(drop_event({"/a b/\"c\".txt", "/x\\y"}), R"(DROP ["/a b/\"c\".txt","/x\\y"])");
}

TEST(ShareFiles, UrlsAndLocations) {
  EXPECT_TRUE(is_share_url("file://server/share/a"));
  // Three slashes mean an empty host, which is a local file and not a share.
  EXPECT_FALSE(is_share_url("file:///home/a"));
  EXPECT_FALSE(is_share_url("file://"));
  EXPECT_FALSE(is_share_url("http://server/a"));
  // An escape that is cut off is kept as written instead of being dropped.
  EXPECT_EQ(percent_decoded("a%20b%4"), "a b%4");
  EXPECT_EQ(percent_decoded("%41%7a%"), "Az%");
  EXPECT_EQ(share_location("file://server/share/with%20space/r%C3%A9sum%C3%A9.txt"),
            "smb://server/share/with%20space/r%C3%A9sum%C3%A9.txt");
  // Given a root, the share is looked up as a local directory, with the server and share names as
  // the first levels below it.
  EXPECT_EQ(share_location("file://server/share/a.txt", "/tmp/root"), "file:///tmp/root/server/share/a.txt");
  // In these URLs ? and # belong to the file name, so they are encoded to keep them from starting
  // a query or fragment.
  EXPECT_EQ(share_location("file://server/a?b#c"), "smb://server/a%3Fb%23c");
  EXPECT_EQ(share_scheme_url("file://s/x"), "velmor-share://s/x");
  // Undoes share_scheme_url, so the internal scheme is not shown; other URLs come back unchanged.
  EXPECT_EQ(shown_url("velmor-share://s/x"), "file://s/x");
  EXPECT_EQ(shown_url("http://a/"), "http://a/");
}

TEST(ShareFiles, Ranges) {
  struct Case {
    std::optional<std::string_view> header;
    bool partial;
    std::int64_t first, last;
  };
  // The file has 1000 bytes, and both ends of a range are inclusive. An end past the file is
  // pulled back to 999, and an end before the start is ignored, so 500-100 gives 500-999. A start
  // past the file, a suffix range or another unit is answered as not partial.
  for (const Case& c : {Case{std::nullopt, false, 0, 0}, Case{"bytes=0-", true, 0, 999},
                        Case{"bytes=100-199", true, 100, 199}, Case{"bytes=100-5000", true, 100, 999},
                        Case{"bytes=2000-", false, 0, 0}, Case{"bytes=-500", false, 0, 0},
                        Case{"bytes=500-100", true, 500, 999}, Case{"bytes=x", true, 0, 999},
                        Case{"items=0-1", false, 0, 0}, Case{"bytes=999-", true, 999, 999}}) {
    ByteRange r = decide_range(c.header, 1000);
    EXPECT_EQ(r.partial, c.partial) << c.header.value_or("none");
    // First and last carry meaning only for a partial range, so they are not compared otherwise.
    if (r.partial) {
      EXPECT_EQ(std::pair(r.first, r.last), std::pair(c.first, c.last)) << *c.header;
    }
  }
  // A bounded range larger than the memory limit is served shorter.
  ByteRange big = decide_range("bytes=0-99999999", std::int64_t(1) << 30);
  EXPECT_EQ(big.length(), kMaxMemoryRange);
  // Open-ended ranges stream, whatever their size.
  EXPECT_EQ(decide_range("bytes=1-", std::int64_t(1) << 30).last, (std::int64_t(1) << 30) - 1);
  ShareResponse r = share_response(decide_range("bytes=100-199", 1000), 1000);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.reason, "Partial Content");
  // Stops the test before the fixed indexes below could read past the end.
  ASSERT_EQ(r.headers.size(), 4u);
  // Bytes 100 to 199 inclusive are 199 - 100 + 1 = 100.
  EXPECT_EQ(r.headers[2].first + ": " + r.headers[2].second, "Content-Length: 100");
  EXPECT_EQ(r.headers[3].first + ": " + r.headers[3].second, "Content-Range: bytes 100-199/1000");
  // A default range asks for the whole file, so the last header holds the full size and no
  // Content-Range follows it.
  EXPECT_EQ(share_response(ByteRange{}, 5).headers.back().second, "5");
}

}  // namespace
}  // namespace velmor
