// The JSON value that test and example backends use to read page calls.
#include "velmor/json.h"

#include <gtest/gtest.h>

using velmor::peer::Json;

TEST(PeerJson, ParsesAndDumpsRoundTrip) {
  for (std::string text : {R"({"a":[1,2.5,-3e2,true,false,null],"b":{"c":"d\n\u00e9\"\\"}})", "[]", "{}", "\"x\"", "0"}) {
    auto j = Json::parse(text);
    ASSERT_TRUE(j) << text;
    auto again = Json::parse(j->dump());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->dump(), j->dump());
  }
  auto j = Json::parse(R"({"s":"\ud83d\ude00","n":12})");
  EXPECT_EQ((*j)["s"].as_string(), "\xf0\x9f\x98\x80");
  EXPECT_EQ((*j)["n"].as_number(), 12);
  EXPECT_EQ(j->dump(), "{\"s\":\"\xf0\x9f\x98\x80\",\"n\":12}");
}

// A string cut inside a surrogate pair, as a page's JSON.stringify writes
// it, is valid JSON: the half reads as U+FFFD, and so does a page call that
// holds one.
TEST(PeerJson, LoneSurrogatesReadAsReplacementCharacters) {
  auto j = Json::parse(R"(["\ud83d","x\udc00y","\\ud800"])");
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)[0].as_string(), "\xef\xbf\xbd");
  EXPECT_EQ((*j)[1].as_string(), "x\xef\xbf\xbdy");
  EXPECT_EQ((*j)[2].as_string(), "\\ud800");  // an escaped backslash, no escape
  auto call = velmor::peer::parse_page_call(R"(["{\"method\":\"m\",\"params\":[\"\\ud83d\"]}","file://"])");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->params[0].as_string(), "\xef\xbf\xbd");
  EXPECT_FALSE(Json::parse(std::string(300, '[') + std::string(300, ']')));  // nested too deep
}

TEST(PeerJson, RejectsMalformedText) {
  for (std::string bad : {"", "{", "[1,]", "{\"a\"}", "nul", "\"a", "1 2", "{\"a\":1,}", "\"\x01\""})
    EXPECT_FALSE(Json::parse(bad)) << bad;
}

TEST(PeerJson, PageCallPayloadAndOrigin) {
  auto call = velmor::peer::parse_page_call(R"(["{\"method\":\"store.get\",\"params\":{\"key\":\"k\"}}","file://"])");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "store.get");
  EXPECT_EQ(call->params["key"].as_string(), "k");
  EXPECT_EQ(call->origin, "file://");
  auto bare = velmor::peer::parse_page_call(R"(["{\"method\":\"quit\"}"])");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->params.is_null());
  EXPECT_EQ(bare->origin, "null");
  EXPECT_FALSE(velmor::peer::parse_page_call("[1]"));
  // The launcher appends the origin after whatever the page passed, so it
  // is the last element, never the second.
  auto extra = velmor::peer::parse_page_call(R"(["{\"method\":\"m\"}","file://",7,"http://127.0.0.1:8080"])");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->origin, "http://127.0.0.1:8080");
}

TEST(PeerJson, FractionsAreWrittenShort) {
  EXPECT_EQ(Json(0.8).dump(), "0.8");
  EXPECT_EQ(Json(-1.5e-7).dump(), "-1.5e-07");
  EXPECT_EQ(Json::parse(Json(0.1 + 0.2).dump())->as_number(), 0.1 + 0.2);
}
