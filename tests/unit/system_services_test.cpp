/*
 * Fixed inputs are run through the parsing and formatting rules behind desktop requests: op
 * splitting, URI schemes, power, login, badge, progress and sound names. No state is shared, so
 * the tests can run in any order. Bad input has a defined answer per function: badge_count and
 * progress_value return nothing, login_op returns other, and power_request leaves its flags false.
 */
#include "services/system_services.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmor;

TEST(SystemServices, OpAndArgument) {
  // With true, the argument ends at the second tab and is then unescaped, so an escaped tab inside
  // it does not split it.
  OpArg a = split_op("open\t/a\\tb\\\\c\textra", true);
  EXPECT_EQ(a.op, "open");
  EXPECT_EQ(a.arg, "/a\tb\\c");
  EXPECT_EQ(split_op("on", false).arg, "");
  EXPECT_EQ(split_op("on\t1", false).arg, "1");
}

TEST(SystemServices, SchemesAndPaths) {
  for (const char* uri : {"https://x", "mailto:a@b", "velmortest:x", "a+b.c-d:x"}) EXPECT_TRUE(has_uri_scheme(uri)) << uri;
  // A colon alone is not enough: a slash before it, a leading digit, a single drive letter or
  // nothing in front rules a scheme out.
  for (const char* path : {"/tmp/a:b", "C:\\x", "rel/a:b", "-rf", "", ":x", "1a:b"}) EXPECT_FALSE(has_uri_scheme(path)) << path;
  EXPECT_TRUE(is_script_scheme("JavaScript:alert(1)"));
  EXPECT_TRUE(is_script_scheme("vbscript:x"));
  EXPECT_FALSE(is_script_scheme("/tmp/javascript:x"));
  EXPECT_EQ(cannot_open_reply(OpenError::not_found), R"j({"ok":false,"error":"cannot open (2)"})j");
}

TEST(SystemServices, PowerOps) {
  EXPECT_TRUE(power_request({"on", ""}).system);
  EXPECT_FALSE(power_request({"on", " 1"}).display);
  EXPECT_TRUE(power_request({"on", "1"}).display);
  EXPECT_FALSE(power_request({"ON", "1"}).system);
  EXPECT_FALSE(power_request({"off", "1"}).display);
}

TEST(SystemServices, LoginRules) {
  EXPECT_EQ(login_op("get"), LoginOp::get);
  EXPECT_EQ(login_op("set 1"), LoginOp::enable);
  EXPECT_EQ(login_op("set 0"), LoginOp::disable);
  EXPECT_EQ(login_op("set"), LoginOp::other);
  for (const char* p : {"", "C:\\x\\VLM.EXE", "/usr/bin/vlm", "vlm.exe"}) EXPECT_TRUE(login_unsupported(p)) << p;
  for (const char* p : {"/opt/app/run", "/x/vlm.exe.bak", "/vlm/app"}) EXPECT_FALSE(login_unsupported(p)) << p;
  // Slashes become underscores, which keeps the result a single path component; spaces and dots
  // stay.
  EXPECT_EQ(login_file_name("My App/../x"), "velmor-My App_.._x.desktop");
  EXPECT_EQ(login_status("enabled"), R"({"status":"enabled"})");
}

TEST(SystemServices, BadgeAndProgress) {
  EXPECT_EQ(badge_count("12"), 12);
  EXPECT_EQ(badge_count("0"), 0);
  for (const char* t : {"", "-1", "1a", " 3", "99999999999999999999"}) EXPECT_FALSE(badge_count(t)) << t;
  EXPECT_EQ(badge_label("3"), "3");
  EXPECT_EQ(badge_label("12"), "12");
  EXPECT_EQ(badge_label("100"), "\xE2\x80\xA2");
  EXPECT_EQ(badge_label("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");  // one character, two units
  EXPECT_EQ(badge_label(std::string(100000, 'x')), "\xE2\x80\xA2");
  EXPECT_FALSE(progress_value(-0.1));
  EXPECT_FALSE(progress_value(std::nan("")));
  EXPECT_DOUBLE_EQ(*progress_value(0.5), 0.5);
  // Just under 1 is held at 0.999, distinct from the 1.0 that 7 is clamped to.
  EXPECT_DOUBLE_EQ(*progress_value(0.9999), 0.999);
  EXPECT_DOUBLE_EQ(*progress_value(7), 1.0);
  EXPECT_EQ(event_sound_name("SystemHand"), "dialog-error");
  EXPECT_EQ(event_sound_name("bell"), "bell");
}
