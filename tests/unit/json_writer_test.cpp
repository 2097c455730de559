/*
 * Builds JSON text through chained calls and compares it byte for byte. Opening calls nest, `end`
 * closes the innermost container, and the writer places commas and quotes itself; a prefix given
 * at construction stays in front.
 */
#include "launcher/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace velmor {
namespace {

TEST(JsonWriter, NestedContainersAreCompactWithMembersInWrittenOrder) {
  JsonWriter w("EVT ");
  w.object().member("b", 1).member("a", true).key("list").array();
  // The three kinds of `end` close the empty object, the empty array and then "list", leaving the
  // outer object open for the members below.
  w.value("x").value(nullptr).object().end().array().end().end();
  w.member("n", std::optional<std::string>{}).member("s", std::optional<std::string>{"v"}).end();
  EXPECT_EQ(w.text(), R"(EVT {"b":1,"a":true,"list":["x",null,{},[]],"n":null,"s":"v"})");
}

TEST(JsonWriter, StringsFollowTheLauncherQuoting) {
  // \b and \f stay \u escapes, bytes of 127 and above (invalid UTF-8
  // included) are copied.
  JsonWriter w;
  w.array().value(std::string("\b\f\t\"\\\x01", 6)).value("\x7f\xc3\xa9\xff").end();
  EXPECT_EQ(w.text(), "[\"\\u0008\\u000c\\t\\\"\\\\\\u0001\",\"\x7f\xc3\xa9\xff\"]");
  JsonWriter k;
  k.object().member("a\"b", "").end();
  EXPECT_EQ(k.text(), R"({"a\"b":""})");
  EXPECT_EQ(error_reply("no \"x\""), R"({"ok":false,"error":"no \"x\""})");
}

TEST(JsonWriter, NumbersIgnoreTheLocaleAndFixedFallsBack) {
  JsonWriter w;
  // 1.255 has no exact double and is stored slightly lower, so two decimals give 1.25. The huge
  // 1e300 on the next line takes the fallback text instead.
  w.array().value(-42).value(std::numeric_limits<std::uint64_t>::max()).fixed(1.255, 2, "1.00");
  w.fixed(1e300, 2, "1.00").fixed(0.5, 3, "0.000").end();
  EXPECT_EQ(w.text(), "[-42,18446744073709551615,1.25,1.00,0.500]");
}

TEST(JsonWriter, NlohmannValuesKeepTheirOrderAndOurQuoting) {
  auto j = nlohmann::ordered_json::parse(R"({"z":[1,-2,2.5,true,null],"a":"\b\u00e9","o":{}})");
  JsonWriter w;
  w.json(j);
  EXPECT_EQ(w.text(), "{\"z\":[1,-2,2.5,true,null],\"a\":\"\\u0008\xc3\xa9\",\"o\":{}}");
}

}  // namespace
}  // namespace velmor
