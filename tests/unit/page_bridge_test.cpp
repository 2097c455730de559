#include "launcher/page_bridge.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace

TEST(PageBridge, MainCallIds) {
  EXPECT_TRUE(is_main_call_id("0"));
  EXPECT_TRUE(is_main_call_id("0123456789abcdefABCDEF"));
  EXPECT_TRUE(is_main_call_id(std::string(64, 'f')));
  for (std::string bad : {std::string(), std::string(65, 'a'), std::string("12g4"), std::string("ab cd"),
                          std::string("w1:3"), std::string("q12")})
    EXPECT_FALSE(is_main_call_id(bad)) << bad;
}

TEST(PageBridge, OriginIsAppendedToTheParameterArray) {
  struct Case { const char* params; const char* out; } cases[] = {
      {R"(["{\"method\":\"a\"}"])", R"(["{\"method\":\"a\"}","https://h"])"},
      {"[]", R"(["https://h"])"},
      {"[ \t\r\n]", "[ \t\r\n\"https://h\"]"},  // empty array: no comma
      {"[1,2]", R"([1,2,"https://h"])"},
      {"{}", "{}"},                            // not an array: unchanged
      {"]", "]"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(with_origin(c.params, "https://h"), c.out) << c.params;
  EXPECT_EQ(with_origin("[]", "a\"b"), R"(["a\"b"])");
}

TEST(PageBridge, CallEventsCarryTheOriginOfTheirMessage) {
  RecentMessages q;
  std::string a = hex_id(1), b = hex_id(2);
  q.record(call_text(a), "https://app.example:443/index.html", &a);
  q.record(call_text(b), "file:///srv/app/index.html", &b);
  EXPECT_EQ(main_call_event(b, R"(["p"])", q), "CALL " + b + R"( ["p","file://"])");
  EXPECT_EQ(main_call_event(a, "", q), "CALL " + a + R"( ["https://app.example"])");  // no params: []
  // The entry is gone: a second call with the same id has no origin.
  EXPECT_EQ(main_call_event(a, "[1]", q), "CALL " + a + R"( [1,"null"])");
  EXPECT_EQ(q.size(), 0u);
}

TEST(PageBridge, BadIdsSendNothingButStillTakeTheirEntry) {
  RecentMessages q;
  std::string bad = "not-hex";
  q.record(call_text(bad), "https://h/", &bad);
  EXPECT_EQ(main_call_event(bad, "[]", q), std::nullopt);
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
    ASSERT_EQ(main_call_event(ids[i], R"(["x"])", q), expected) << i;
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
      {"a:b:7", SettleKind::none, "", ""},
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

  std::string plain = window_shim_script("w1", false);
  EXPECT_NE(plain.find("window.__VELM_WIN = 'w1';window.__VELM_FRAMELESS = false;"), std::string::npos);
  EXPECT_NE(window_shim_script("w1", true).find("window.__VELM_FRAMELESS = true;"), std::string::npos);
  // An id that would close the string literal stays inside it.
  std::string tricky = window_shim_script("a'b\\c\nd\re\x01", false);
  EXPECT_NE(tricky.find(R"(window.__VELM_WIN = 'a\'b\\c\nd\re\x01';)"), std::string::npos) << tricky;
}
