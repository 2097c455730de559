// The CALL line of a secondary window's page call.
#include <gtest/gtest.h>

#include "launcher/page_bridge.h"

namespace {

using velmor::window_call_event;

TEST(WindowCalls, NumberPayloadAndOrigin) {
  struct Case {
    const char* id;
    std::string_view message;
    const char* url;
    const char* line;
  } cases[] = {
      {"w1", R"(12:{"method":"x"})", "HTTPS://Example.com:443/p?q",
       R"(CALL w1:12 ["{\"method\":\"x\"}","https://Example.com"])"},
      {"w1", "1:", "file:///tmp/a.html", R"(CALL w1:1 ["","file://"])"},
      {"w1", "3:a:b\tc", "", R"(CALL w1:3 ["a:b\tc","null"])"},
      {"w", "7:x", "http://[::1]/", R"(CALL w:7 ["x","http://[::1]"])"},
      {"w", "7:x", "about:blank", R"(CALL w:7 ["x","null"])"},
      {"w", "123456789012345:x", "http://h:80/", R"(CALL w:123456789012345 ["x","http://h"])"},
  };
  for (const auto& c : cases) {
    auto line = window_call_event(c.id, c.message, c.url);
    ASSERT_TRUE(line) << c.message;
    EXPECT_EQ(*line, c.line);
  }
}

// Only one to fifteen plain digits count as a call number; a sixteenth digit, a sign or a leading
// space refuses the whole message.
TEST(WindowCalls, MalformedNumbersAreIgnored) {
  for (std::string_view m : {"no colon", ":x", "1a:x", "-1:x", " 1:x", "1234567890123456:x", ""}) {
    EXPECT_FALSE(window_call_event("w", m, "http://h/")) << m;
  }
}

// The outcome digit touches the number: success for call 12 starts "112", failure for call 7 "07".
TEST(WindowCalls, ReplyTextCarriesTheOutcomeNumberAndResult) {
  EXPECT_EQ(velmor::window_reply_text("12", true, R"({"a":1})"), R"(112 {"a":1})");
  EXPECT_EQ(velmor::window_reply_text("7", false, ""), "07 ");
  EXPECT_EQ(velmor::window_reply_text("3", true, "a b\nc"), "13 a b\nc");
}

}  // namespace
