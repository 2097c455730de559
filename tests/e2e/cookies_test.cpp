// COOKIES against the real cookie store: cookies a server sets, cookies the
// backend sets, listing by URL and all, deleting by exact name, domain and
// path, and the error replies.
#include <gtest/gtest.h>

#include <string>

#include "web_util.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;

// The cookie store is the profile's, which every launcher of the suite
// shares; a test that reads all cookies runs on a profile of its own.
LaunchOptions own_profile(LaunchOptions o, const TempDir& profile) {
  return with_env(std::move(o), {{"VELMOR_WEBVIEW2_DATA", profile.path}});
}

std::string got(Backend& b, const std::string& id, const std::string& fields) {
  EXPECT_TRUE(b.send("COOKIES " + id + " " + fields));
  auto line = b.wait_for("GOT " + id + " ", 20s);
  return line ? line->substr(5 + id.size()) : "<none>";
}

TEST(Cookies, SetGetAndDelete) {
  HttpServer http;
  http.route("/c", [](const HttpRequest&) {
    auto r = HttpResponse::html(probe_html("C"));
    r.headers.emplace_back("Set-Cookie", "fromserver=1; Path=/; HttpOnly");
    return r;
  });
  TempDir profile("cookies");
  Backend b(own_profile(launch(http.url("/c")), profile));
  ASSERT_TRUE(b.wait_for(R"(NAV {"window":"main","kind":"finish")", 20s));

  EXPECT_EQ(got(b, "1", "set\tsid\tab\\tc\t127.0.0.1\t/\t4102444800000\t0\t0\tstrict"), R"({"ok":true})");
  EXPECT_EQ(got(b, "2", "get\t" + http.url("/c")),
            R"({"ok":true,"cookies":[{"name":"fromserver","value":"1","domain":"127.0.0.1","path":"/","expires":null,"secure":false,"httpOnly":true,"sameSite":"none"},{"name":"sid","value":"ab\tc","domain":"127.0.0.1","path":"/","expires":4102444800000,"secure":false,"httpOnly":false,"sameSite":"strict"}]})");
  EXPECT_EQ(got(b, "3", "set\tother\tx\texample.org\t/p\t\t1\t1\tnone"), R"({"ok":true})");
  std::string all = got(b, "4", "get");
  EXPECT_NE(all.find(R"("name":"other","value":"x","domain":"example.org","path":"/p","expires":null,"secure":true,"httpOnly":true,"sameSite":"none")"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find(R"("name":"sid")"), std::string::npos);
  // Expiries no calendar holds keep the cookie for the session.
  for (const char* far : {"nan", "1e300", "-1e300"}) {
    EXPECT_EQ(got(b, "far", std::string("set\tfar\t1\t127.0.0.1\t/f\t") + far), R"({"ok":true})") << far;
    EXPECT_NE(got(b, "farget", "get\t" + http.url("/f")).find(R"("name":"far","value":"1","domain":"127.0.0.1","path":"/f","expires":null)"),
              std::string::npos)
        << far;
  }

  // Only an exact match of name, domain and path goes.
  EXPECT_EQ(got(b, "5", "delete\tsid"), R"({"ok":true,"removed":0})");
  EXPECT_EQ(got(b, "6", "delete\tsid\t127.0.0.1\t/"), R"({"ok":true,"removed":1})");
  EXPECT_EQ(got(b, "7", "get\t" + http.url("/c")).find("\"sid\""), std::string::npos);
}

TEST(Cookies, BadRequestsGetTheirReplies) {
  Backend b(launch());
  struct Case {
    std::string fields, reply;
  };
  for (const Case& c : {
           Case{"GET", R"({"ok":false,"error":"bad cookies op"})"},
           Case{"remove\tx", R"({"ok":false,"error":"bad cookies op"})"},
           Case{"set", R"({"ok":false,"error":"invalid cookie"})"},
           Case{"set\tn\tv; Domain=evil.example\tlocalhost\t/", R"({"ok":false,"error":"invalid cookie"})"},
           Case{"set\tn\t" + std::string(100000, 'x') + "\tlocalhost\t/", R"({"ok":false,"error":"invalid cookie"})"},
           Case{"get\tnot a url", R"({"ok":true,"cookies":[]})"},
       }) {
    EXPECT_EQ(got(b, "r", c.fields), c.reply) << c.fields.substr(0, 40);
  }
  // No space after the id: no reply at all.
  ASSERT_TRUE(b.send("COOKIES lonely"));
  EXPECT_EQ(got(b, "after", "GET"), R"({"ok":false,"error":"bad cookies op"})");
  EXPECT_TRUE(lines_with(b, "GOT lonely").empty());
}

// The store drops a cookie whose name, value, domain or path is not UTF-8:
// such a set is refused rather than reported stored.
TEST(Cookies, FieldsThatAreNotUtf8AreRefused) {
  TempDir profile("cookies");
  Backend b(own_profile(launch(), profile));
  for (std::string fields : {"set\tn\xff\tv\tlocalhost\t/", "set\tn\tv\xff\tlocalhost\t/",
                                    "set\tn\tv\tlocal\xffhost\t/", "set\tn\tv\tlocalhost\t/\xff"}) {
    EXPECT_EQ(got(b, "r", fields), R"({"ok":false,"error":"invalid cookie"})") << velmor::wire_escaped(fields);
  }
  EXPECT_EQ(got(b, "all", "get"), R"({"ok":true,"cookies":[]})");
  EXPECT_EQ(got(b, "url", "get\thttp://localhost/\xff"), R"({"ok":true,"cookies":[]})");
  EXPECT_EQ(got(b, "del", "delete\tn\xff\tlocalhost\t/"), R"({"ok":true,"removed":0})");
}

TEST(Cookies, WithoutAMainWindowThereIsNoWebview) {
  Backend b(with_env(launch(), {{"VELMOR_NO_MAIN_WINDOW", "1"}}));
  EXPECT_EQ(got(b, "1", "get"), R"({"ok":false,"error":"no webview"})");
}

}  // namespace
