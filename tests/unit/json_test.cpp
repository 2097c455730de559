/*
 * Exercises the engine's own small JSON functions beside the launcher's stricter reader, and the
 * engine's version parsing. The engine side picks top-level members out of a message, unescaping
 * strings and handing other values back as raw text; the launcher side accepts or parses a whole
 * document. Both turn half of a surrogate pair into U+FFFD when decoding, so decoded strings stay
 * valid UTF-8.
 */
#include "webview/detail/json.hh"

#include <gtest/gtest.h>

#include "launcher/json_read.h"
#include "launcher/text.h"
#include "webview/detail/environment.hh"

using namespace webview::detail;

TEST(EngineJson, EscapingUsesShortFormsForBackspaceAndFormFeed) {
  EXPECT_EQ(json_escape("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(json_escape(std::string("\b\t\n\f\r", 5)), R"("\b\t\n\f\r")");
  // The explicit length is needed because the last byte is a NUL, which would otherwise end the
  // string early.
  EXPECT_EQ(json_escape(std::string("\x01\x1f\0", 3)), R"("\u0001\u001f\u0000")");
  // Slash, 0x7f and bytes above it pass through untouched, even the invalid 0xff: escaping does
  // not validate UTF-8.
  EXPECT_EQ(json_escape("/\x7f\xc3\xa9\xff"), "\"/\x7f\xc3\xa9\xff\"");
  // With false the surrounding quotes are left off, while the inner quote is still escaped.
  EXPECT_EQ(json_escape("x\"", false), R"(x\")");
  EXPECT_EQ(json_escape(""), R"("")");
}

TEST(EngineJson, ReadsTopLevelMembersRawOrUnescaped) {
  const std::string msg =
      R"( { "id" : "a1\/b\n" , "nested":{"method":"inner","x":[1,"]}"]}, "method":"__invoke",)"
      R"("params":[ "{\"method\":\"x\"}", {"a":[1,2]} ], "n": -1.5e3, "t":true })";
  EXPECT_EQ(json_parse(msg, "id"), "a1/b\n");
  EXPECT_EQ(json_parse(msg, "method"), "__invoke");  // the nested one is not looked at
  // The "]}" inside the nested string must not close anything, so brackets are matched with
  // strings skipped.
  EXPECT_EQ(json_parse(msg, "nested"), R"({"method":"inner","x":[1,"]}"]})");
  EXPECT_EQ(json_parse(msg, "params"), R"([ "{\"method\":\"x\"}", {"a":[1,2]} ])");
  EXPECT_EQ(json_parse(msg, "n"), "-1.5e3");
  EXPECT_EQ(json_parse(msg, "t"), "true");
  EXPECT_EQ(json_parse(msg, "missing"), "");
  // Several in one reading, each as read alone.
  EXPECT_EQ(json_parse_members(msg, {"params", "missing", "id", "t"}),
            (std::vector<std::string>{json_parse(msg, "params"), "", "a1/b\n", "true"}));
  // Results follow the order of the keys asked for, not of the text: "method" comes first although
  // "id" is written first.
  EXPECT_EQ(json_parse_members(R"({"id":"\ud83d","method":"m"})", {"method", "id"}),
            (std::vector<std::string>{"m", "\xef\xbf\xbd"}));
  // Values that end the object, and the first of a repeated key.
  EXPECT_EQ(json_parse(R"({"n":12})", "n"), "12");
  EXPECT_EQ(json_parse(R"({"a":[],"a":null})", "a"), "[]");
  // A null member reads as the word null, which tells it apart from a missing one, read as "".
  EXPECT_EQ(json_parse(R"({"z":1,"a":null})", "a"), "null");
}

TEST(EngineJson, StringsWithUnicodeEscapesAreDecoded) {
  EXPECT_EQ(json_parse(R"({"id":"\u0041\u00e9"})", "id"), "A\xc3\xa9");
  EXPECT_EQ(json_parse(R"({"\u006dethod":"\u005f_invoke"})", "method"), "__invoke");
  EXPECT_EQ(json_parse(R"({"s":"\ud83d\ude00"})", "s"), "\xf0\x9f\x98\x80");
  // A string cut inside a pair: the half reads as U+FFFD, and raw values
  // holding one stay exactly as written.
  const std::string msg = R"({"id":"a\ud83d","params":["\ud83d",1.50]})";
  EXPECT_EQ(json_parse(msg, "id"), "a\xef\xbf\xbd");
  EXPECT_EQ(json_parse(msg, "params"), R"(["\ud83d",1.50])");
}

// Failure gives the same "" as a missing member or an empty string, so a caller cannot tell them
// apart. Reading stops at the first fault it meets, which is why a good "id" after a malformed "a"
// is not found.
TEST(EngineJson, BadInputReadsAsEmpty) {
  struct Case { const char* text; const char* key; } cases[] = {
      {R"({"id":"a\qb"})", "id"},
      {R"(["id","x"])", "id"},                 // not an object
      {R"({"id":"unterminated)", "id"},
      {R"({"params":[1,2)", "params"},
      {R"({"a" 1, "id":"x"})", "id"},          // malformed before the key
      {"", "id"},
      {"{}", "id"},
  };
  for (auto& c : cases) EXPECT_EQ(json_parse(c.text, c.key), "") << c.text;
}

TEST(JsonRead, LoneSurrogatesOnlyInsideStrings) {
  struct Case { const char* text; const char* out; } cases[] = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["\uDC00\ud83d\ude00\udbff"])", R"(["\ufffd\ud83d\ude00\ufffd"])"},  // a proper pair stays
      {R"(["\ud83d\u0041"])", R"(["\ufffd\u0041"])"},
      {R"({"\ud800":1})", R"({"\ufffd":1})"},
  };
  for (auto& c : cases) EXPECT_EQ(velmor::lone_surrogates_replaced(c.text), c.out) << c.text;
  // No escape to change: an escaped backslash, text outside strings, a short escape.
  for (const char* none : {R"(["\\ud800"])", R"([\ud800])", R"(["\ud80"])", R"(["\ud83d\ude00"])", "[]"})
    EXPECT_EQ(velmor::lone_surrogates_replaced(none), std::nullopt) << none;
  EXPECT_TRUE(velmor::json_accepts(R"( ["\ud800",{"a":"\udfff"}] )"));
  // Lone halves are tolerated, but broken structure is not: here the closing bracket is absent.
  EXPECT_FALSE(velmor::json_accepts(R"(["\ud800")"));
  auto j = velmor::json_read(R"({"s":"\ud800\u00e9"})");
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["s"], "\xef\xbf\xbd\xc3\xa9");
}

// The fast check of call results says what the plain one says.
TEST(JsonRead, FastUtf8CheckAgreesWithThePlainOne) {
  // The inputs sit at the edges of UTF-8: cut sequences, an overlong form, an encoded surrogate,
  // and the last code point, U+10FFFF, next to the first value beyond it. The last one puts the
  // fault after 100 ASCII bytes. Only agreement is asserted, not the verdict.
  const std::string cases[] = {"", "h\xc3\xa9llo \xf0\x9f\x98\x80", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xef\xbf\xbf",
                               "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xff", "a\x80", std::string(100, 'a') + "\xe2\x82"};
  for (const std::string& text : cases)
    EXPECT_EQ(velmor::is_valid_utf8_fast(text), velmor::is_valid_utf8(text)) << testing::PrintToString(text);
}

// A component that is missing or not a number counts as 0 without shifting the rest, so "1.x.3"
// gives 1, 0, 3, 0. A sign is not accepted, and a fifth component is dropped.
TEST(EngineVersion, ReadsUpToFourComponents) {
  struct Case { const char* text; version_number v; } cases[] = {
      {"120.0.2210.91", {120, 0, 2210, 91}},
      {"1.x.3", {1, 0, 3, 0}},
      {"2.50.6", {2, 50, 6, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"-3.7", {0, 7, 0, 0}},
      {"", {0, 0, 0, 0}},
  };
  for (auto& c : cases) EXPECT_EQ(parse_version(c.text), c.v) << c.text;
  // These two lines pin the minimum between them: above 2.41.9 and no higher than 2.42.0.
  EXPECT_LT(parse_version("2.41.9"), kMinimumRuntime);
  EXPECT_GE(parse_version("2.42.0"), kMinimumRuntime);
}
