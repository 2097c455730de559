/*
 * Text crossing the line protocol is checked in both directions: fields are split at tabs, escapes
 * undone and applied, JSON quoted, UTF-8 validated and numbers read leniently. Expected bytes are
 * spelled out, because wire, JSON and engine escaping differ in small ways. Malformed numbers fall
 * back to a value instead of failing.
 */
#include "launcher/text.h"

#include <gtest/gtest.h>

using namespace velmor;

TEST(Text, FieldsKeepEmptyOnesAndReadMissingAsEmpty) {
  std::vector<std::string_view> f;
  split_fields("a\t\tb\t", f);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], "a");
  EXPECT_EQ(f[1], "");
  EXPECT_EQ(f[2], "b");
  EXPECT_EQ(f[3], "");
  // Index 9 is past the four fields, so callers may read optional fields without checking the
  // count.
  EXPECT_EQ(field(f, 9), "");
  // The vector is reused: old fields are replaced, and an empty line still yields one empty field.
  split_fields("", f);
  EXPECT_EQ(f.size(), 1u);
}

TEST(Text, WireUnescaping) {
  // An unknown escape loses its backslash, while a lone backslash at the end stays.
  struct Case { std::string in, out; } cases[] = {
      {R"(a\nb)", "a\nb"},   {R"(\t\r)", "\t\r"}, {R"(\\n)", "\\n"},
      {R"(\q\")", "q\""},    {"end\\", "end\\"},  {"plain", "plain"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(unescaped(c.in), c.out) << c.in;
}

TEST(Text, JsonQuotingEscapesControlsAndCopiesHighBytes) {
  EXPECT_EQ(json_quoted("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(json_quoted("\t\n\r"), R"("\t\n\r")");
  EXPECT_EQ(json_quoted(std::string("\x01\x08\x0c\x1f", 4)), R"("\u0001\u0008\u000c\u001f")");
  EXPECT_EQ(json_quoted("\x7f\xc3\xa9"), "\"\x7f\xc3\xa9\"");
  // The length 3 is needed, since construction from a plain literal would stop at the NUL.
  EXPECT_EQ(json_quoted(std::string("a\0b", 3)), R"("a\u0000b")");
}

TEST(Text, EngineEscapingDiffersOnlyByBackspaceAndFormFeed) {
  const std::string in("\b\f\t\"\x01\xff", 6);
  EXPECT_EQ(engine_json_escaped(in), "\"\\b\\f\\t\\\"\\u0001\xff\"");
  EXPECT_EQ(engine_json_escaped(in, false), "\\b\\f\\t\\\"\\u0001\xff");
  EXPECT_EQ(json_quoted(in), "\"\\u0008\\u000c\\t\\\"\\u0001\xff\"");
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("h\xc3\xa9llo \xf0\x9f\x98\x80"));
  // In order: a cut-off sequence, an overlong slash, a surrogate, a code point above U+10FFFF, an
  // impossible byte and a stray continuation.
  for (std::string bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "a\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(bad);
  EXPECT_EQ(valid_utf8_or_empty("ok"), "ok");
  EXPECT_EQ(valid_utf8_or_empty("\xff"), "");
  EXPECT_EQ(utf8_replace_invalid("a\xffz"), "a\xef\xbf\xbdz");
}

TEST(Text, NumbersReadLikeC) {
  EXPECT_EQ(parse_int(" 42x"), 42);
  EXPECT_EQ(parse_int("-7"), -7);
  EXPECT_EQ(parse_int("x1"), 0);
  // Too large a number is clamped to the int maximum.
  EXPECT_EQ(parse_int("99999999999"), 2147483647);
  EXPECT_DOUBLE_EQ(parse_double("0.25"), 0.25);
  EXPECT_DOUBLE_EQ(parse_double(" +1.5e1 rest"), 15.0);
  EXPECT_DOUBLE_EQ(parse_double("abc"), 0.0);
  struct Case { const char* in; char sep; int a, b; } cases[] = {
      {"1280x720", 'x', 1280, 720}, {"1280x", 'x', 1280, 640}, {"x", 'x', 960, 640},
      {"abc", 'x', 960, 640},       {"800", 'x', 800, 640},    {"800 300", ' ', 800, 300},
      {"800", ' ', 800, 640},       {"  5   6", ' ', 5, 6},
  };
  for (auto& c : cases) {
    // Reset for each case, because parse_two_ints leaves a part it cannot read untouched: "1280x"
    // sets a and keeps b at 640.
    int a = 960, b = 640;
    parse_two_ints(c.in, c.sep, a, b);
    EXPECT_EQ(a, c.a) << c.in;
    EXPECT_EQ(b, c.b) << c.in;
  }
}

TEST(Text, WireEscapingIsUndoneByUnescaping) {
  for (std::string s : {std::string("a\\b\nc\rd\te"), std::string("\\n literal"), std::string("end\\"), std::string()})
    EXPECT_EQ(unescaped(wire_escaped(s)), s);
  EXPECT_EQ(wire_escaped("x\ny"), "x\\ny");
}
