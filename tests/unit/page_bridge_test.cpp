#include "launcher/page_bridge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using namespace velmor;

namespace {

std::string call_text(const std::string& id, const std::string& payload = "x") {
  return R"({"id":")" + id + R"(","method":"__invoke","params":[")" + payload + R"("]})";
}

std::string hex_id(int n) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032x", n);
  return buf;
}

std::optional<std::string> with_origin(std::string_view params, std::string_view origin) {
  std::string out = "kept:";
  if (!append_with_origin(params, origin, out)) {
    EXPECT_EQ(out, "kept:") << params;
    return std::nullopt;
  }
  EXPECT_EQ(out.substr(0, 5), "kept:") << params;
  return out.substr(5);
}

// The CALL line the builder sends, or "refused"/"dropped".
std::string built(std::string_view id, std::string_view params, RecentMessages& q) {
  MainCall c = main_call_event(id, params, q);
  if (c.kind == MainCall::refused) return "refused";
  if (c.kind == MainCall::dropped) return "dropped";
  return c.line;
}

}  // namespace

TEST(PageBridge, MainCallIds) {
  EXPECT_TRUE(is_main_call_id("0"));
  EXPECT_TRUE(is_main_call_id("0123456789abcdefABCDEF"));
  EXPECT_TRUE(is_main_call_id(std::string(64, 'f')));
  for (std::string bad : {std::string(), std::string(65, 'a'), std::string("12g4"), std::string("ab cd"),
                          std::string("w1:3"), std::string("q12")})
    EXPECT_FALSE(is_main_call_id(bad)) << bad;
}

TEST(PageBridge, TheOriginIsAlwaysTheLastElement) {
  struct Case { const char* params; const char* out; } cases[] = {
      {R"(["{\"method\":\"a\"}"])", R"(["{\"method\":\"a\"}","https://h"])"},
      {"[]", R"(["https://h"])"},
      {"[ \t ]", "[ \t \"https://h\"]"},  // empty array: no comma
      {"[1,2]", R"([1,2,"https://h"])"},
      {"[[1],{\"a\":[]}]", R"([[1],{"a":[]},"https://h"])"},
      // An origin of the page's own is just one more argument.
      {R"(["{}","https://trusted.example"] )", R"(["{}","https://trusted.example","https://h"])"},
      // Spacing around goes; line breaks inside become spaces.
      {" \r\n[1,\r\n2]\n\t", "[1,  2,\"https://h\"]"},
      {"[\"a]\"]", R"(["a]","https://h"])"},
      // Lone surrogates, as JSON.stringify writes a string cut inside a
      // pair, pass unchanged; so does a proper pair and an escaped backslash.
      {R"(["\ud83d"])", R"(["\ud83d","https://h"])"},
      {R"(["a\uDC00b","\ud83d\ude00",["\udbff"]])", R"(["a\uDC00b","\ud83d\ude00",["\udbff"],"https://h"])"},
      {R"(["\\ud800"])", R"(["\\ud800","https://h"])"},
  };
  for (auto& c : cases) EXPECT_EQ(with_origin(c.params, "https://h"), c.out) << c.params;
  EXPECT_EQ(with_origin("[]", "a\"b"), R"(["a\"b"])");
}

TEST(PageBridge, ParametersThatAreNotAJsonArrayAreRefused) {
  for (const char* bad : {"", " ", "{}", "\"[1]\"", "1", "null", "]", "[", "[1,]", "[1]]", "[1],[2]", "[1] x",
                          "[\"a\"", "x[1]", "[\"a\"]\"]", "[01]", "['a']", "[1]\v", "[\"\x01\"]",
                          // a surrogate escape outside a string, or a short one
                          R"([\ud800])", R"(["\ud80"])", R"(["\ud800" 1])"})
    EXPECT_EQ(with_origin(bad, "https://h"), std::nullopt) << bad;

  RecentMessages q;
  std::string id = hex_id(5);
  q.record(call_text(id), "https://h/", &id);
  EXPECT_EQ(built(id, R"({"method":"x"})", q), "refused");
  EXPECT_EQ(q.size(), 0u);  // its entry went all the same
}

TEST(PageBridge, CallEventsCarryTheOriginOfTheirMessage) {
  RecentMessages q;
  std::string a = hex_id(1), b = hex_id(2);
  q.record(call_text(a), "https://app.example:443/index.html", &a);
  q.record(call_text(b), "file:///srv/app/index.html", &b);
  EXPECT_EQ(built(b, R"(["p"])", q), "CALL " + b + R"( ["p","file://"])");
  EXPECT_EQ(built(a, "", q), "CALL " + a + R"( ["https://app.example"])");  // no params: []
  // The entry is gone: a second call with the same id has no origin.
  EXPECT_EQ(built(a, "[1]", q), "CALL " + a + R"( [1,"null"])");
  EXPECT_EQ(q.size(), 0u);
}

TEST(PageBridge, BadIdsSendNothingButStillTakeTheirEntry) {
  RecentMessages q;
  std::string bad = "not-hex";
  q.record(call_text(bad), "https://h/", &bad);
  EXPECT_EQ(built(bad, "[]", q), "dropped");
  EXPECT_EQ(q.size(), 0u);
}

TEST(PageBridge, ThousandsOfCallsInFlightKeepEveryOrigin) {
  // Every message arrives before any builder runs, as when a page fires a
  // burst of calls at once; messages that are not calls come in between.
  RecentMessages q;
  const int n = 5000;
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) {
    ids.push_back(hex_id(i));
    q.record(call_text(ids.back()), "http://127.0.0.1:" + std::to_string(1000 + i % 7) + "/", &ids.back());
    q.record(R"({"drop":true})", "http://127.0.0.1/", nullptr);
  }
  EXPECT_EQ(q.size(), std::size_t(n) + RecentMessages::kIdleLimit);
  for (int i = 0; i < n; ++i) {
    std::string expected = "CALL " + ids[i] + R"( ["x","http://127.0.0.1:)" + std::to_string(1000 + i % 7) + "\"]";
    ASSERT_EQ(built(ids[i], R"(["x"])", q), expected) << i;
  }
  EXPECT_EQ(q.size(), RecentMessages::kIdleLimit);
}

TEST(PageBridge, IdleMessagesAreCappedOldestFirst) {
  RecentMessages q;
  std::string early = hex_id(7);
  q.record(call_text(early), "https://old/", nullptr);  // a call no builder waits for
  for (std::size_t i = 0; i < RecentMessages::kIdleLimit; ++i) q.record("{}", "https://filler/", nullptr);
  EXPECT_EQ(q.size(), RecentMessages::kIdleLimit);
  EXPECT_EQ(q.take(early), std::nullopt);  // pushed out
}

TEST(PageBridge, IdleMessagesAreCappedInBytes) {
  // Large messages that name no method hold a few megabytes at the most;
  // a call's own message is kept whatever its size.
  RecentMessages q;
  std::string id = hex_id(3);
  q.record(call_text(id, std::string(8 << 20, 'c')), "https://big-call/", &id);
  for (int i = 0; i < 64; ++i) q.record(R"({"pad":")" + std::string(1 << 20, 'x') + "\"}", "https://pad/", nullptr);
  EXPECT_LE(q.size(), 1u + 4u);
  EXPECT_EQ(q.take(id), "https://big-call/");
  std::string small = hex_id(4);
  q.record(call_text(small), "https://small/", nullptr);
  EXPECT_EQ(q.take(small), "https://small/");  // the newest stays
}

TEST(PageBridge, ADecoyMessageCannotPinItsCallForever) {
  // A page posts a non-call message that holds a call's id member first;
  // the builder takes that (the oldest match) and the call's own entry
  // becomes an ordinary one, subject to the cap.
  RecentMessages q;
  std::string id = hex_id(9);
  q.record(R"({"x":{"id":")" + id + R"("}})", "https://decoy/", nullptr);
  q.record(call_text(id), "https://real/", &id);
  EXPECT_EQ(q.take(id), "https://decoy/");
  for (std::size_t i = 0; i < RecentMessages::kIdleLimit; ++i) q.record("{}", "https://filler/", nullptr);
  EXPECT_EQ(q.size(), RecentMessages::kIdleLimit);
}

TEST(PageBridge, SettleTargets) {
  struct Case { const char* id; SettleKind kind; const char* name; const char* number; } cases[] = {
      {"q42", SettleKind::query, "42", ""},
      {"q", SettleKind::main, "q", ""},
      {"q4x", SettleKind::main, "q4x", ""},
      {"w1:7", SettleKind::window, "w1", "7"},
      {"main:3", SettleKind::window, "main", "3"},
      {"a:b:7", SettleKind::window, "a:b", "7"},
      {"k:1:x", SettleKind::none, "", ""},
      {"::5", SettleKind::window, ":", "5"},
      {"w1:x", SettleKind::none, "", ""},
      {"w1:", SettleKind::none, "", ""},
      {"0123abcd", SettleKind::main, "0123abcd", ""},
  };
  for (auto& c : cases) {
    SettleTarget t = settle_target(c.id);
    EXPECT_EQ(t.kind, c.kind) << c.id;
    EXPECT_EQ(t.name, c.name) << c.id;
    EXPECT_EQ(t.number, c.number) << c.id;
  }
}

TEST(PageBridge, WindowScriptsQuoteWhatTheyCarry) {
  EXPECT_EQ(window_resolve_script("7", true, R"({"a":1})"), R"(window.__velmResolve(7,true,"{\"a\":1}"))");
  EXPECT_EQ(window_resolve_script("12", false, "\"e\"\n"), R"(window.__velmResolve(12,false,"\"e\"\n"))");
  // Not UTF-8: text that does not parse, so the call still settles (with null).
  EXPECT_EQ(window_resolve_script("3", true, "\"\xff\""), R"(window.__velmResolve(3,true,""))");

  std::string plain = window_shim_script("w1", false);
  EXPECT_NE(plain.find("window.__VELM_WIN = 'w1';window.__VELM_FRAMELESS = false;"), std::string::npos);
  EXPECT_NE(window_shim_script("w1", true).find("window.__VELM_FRAMELESS = true;"), std::string::npos);
  // An id that would close the string literal stays inside it.
  std::string tricky = window_shim_script("a'b\\c\nd\re\x01", false);
  EXPECT_NE(tricky.find(R"(window.__VELM_WIN = 'a\'b\\c\nd\re\x01';)"), std::string::npos) << tricky;
}
