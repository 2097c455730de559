#include <gtest/gtest.h>

#include "services/identity.h"
#include "services/notify_request.h"

using namespace velmor;

TEST(NotifyActions, ObjectsFromLooseText) {
  auto a = parse_notify_actions(
      R"(junk {"id":"a","title":"A \"q\"","x":{"id":"inner"}} , {"title":"no id"} {"id":"b","reply" :	true,)"
      R"("placeholder":"P"} {"id":"c","reply":"true"} {"id":"d","title":5} {"id":"e","s":"}{"})");
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].id, "a");
  EXPECT_EQ(a[0].title, "A \"q\"");
  EXPECT_FALSE(a[0].reply);
  EXPECT_EQ(a[1].id, "b");
  EXPECT_TRUE(a[1].reply);
  EXPECT_EQ(a[1].placeholder, "P");
  EXPECT_FALSE(a[2].reply);  // "true" as a string is no reply
  EXPECT_EQ(a[3].title, "d");  // a title that is not a string takes the id
  EXPECT_EQ(a[4].id, "e");   // braces inside strings do not count
  // Keys count only as the object's own keys, not as text in a value or in
  // a nested object.
  auto own = parse_notify_actions(R"([{"id":"reply","placeholder":"\"reply\": true","reply":true},)"
                                  R"({"x":{"id":"inner","reply":true},"id":"outer"}])");
  ASSERT_EQ(own.size(), 2u);
  EXPECT_TRUE(own[0].reply);
  EXPECT_EQ(own[0].placeholder, "\"reply\": true");
  EXPECT_EQ(own[1].id, "outer");
  EXPECT_FALSE(own[1].reply);
  EXPECT_TRUE(parse_notify_actions("").empty());
  EXPECT_TRUE(parse_notify_actions("{\"id\":\"unterminated").empty());
  EXPECT_TRUE(parse_notify_actions("}}{").empty());
}

// Titles as every JSON library writes them: non-ASCII as \u escapes.
TEST(NotifyActions, EscapedTitlesAreDecoded) {
  auto a = parse_notify_actions(R"([{"id":"r","title":"R\u00e9pondre","reply":true,"placeholder":"\u2026"}])");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].title, "R\xc3\xa9pondre");
  EXPECT_EQ(a[0].placeholder, "\xe2\x80\xa6");
  EXPECT_TRUE(a[0].reply);
}

TEST(NotifyActions, StringMembers) {
  std::string v;
  EXPECT_TRUE(notify_string_member(R"({"k" : "a\nb\u0041\/"})", "k", v));
  EXPECT_EQ(v, "a\nbA/");
  EXPECT_TRUE(notify_string_member(R"({"k":"\ud83d\ude00|\ud83d"})", "k", v));
  EXPECT_EQ(v, "\xf0\x9f\x98\x80|\xef\xbf\xbd");  // a pair, and a lone half as U+FFFD
  EXPECT_TRUE(notify_string_member(R"({"k":"first","k":"second"})", "k", v));
  EXPECT_EQ(v, "first");
  EXPECT_FALSE(notify_string_member(R"({"k":1})", "k", v));
  EXPECT_FALSE(notify_string_member(R"({"k":"open)", "k", v));
  EXPECT_FALSE(notify_string_member(R"({"other":"x"})", "k", v));
}

TEST(NotifyEvents, ClicksActionsAndReplies) {
  EXPECT_EQ(notify_event("n1", "default"), "NOTIFYCLICK n1");
  EXPECT_EQ(notify_event("n1", "actio"), "NOTIFYCLICK n1");
  EXPECT_EQ(notify_event("n1", "action:"), "NOTIFYACTION n1\t\t");
  EXPECT_EQ(notify_event("n1", "action:go", "a\\b\nc\td\re"), "NOTIFYACTION n1\tgo\ta\\\\b\\nc\\td\\re");
  EXPECT_EQ(notify_body("B", "S"), "B\nS");
  EXPECT_EQ(notify_body("", "S"), "S");
  EXPECT_EQ(notify_body("B", ""), "B");
  EXPECT_EQ(xml_escaped("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;");
}

TEST(Identity, IdsFromTitles) {
  EXPECT_EQ(app_id("Caf\xC3\xA9 & Co"), "velmor.CafCo");
  EXPECT_EQ(app_id("   "), "velmor.app");
  EXPECT_EQ(app_id("\xC3\xA9\xC3\xA9"), "velmor.app");
  EXPECT_EQ(app_id("my-app_2.0"), "velmor.my-app_2.0");
}

TEST(Identity, DesktopFileQuoting) {
  EXPECT_EQ(desktop_exec_arg("/opt/app/run"), "/opt/app/run");
  EXPECT_EQ(desktop_exec_arg("/opt/my app/run"), "\"/opt/my app/run\"");
  EXPECT_EQ(desktop_exec_arg("/a/$x\"`\\%u"), "\"/a/\\$x\\\"\\`\\\\%%u\"");
  DesktopEntry e{"Name\nTwo", "/opt/my app/run", std::nullopt, "velmor.X", true};
  EXPECT_EQ(desktop_file_text(e),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Name\\nTwo\nExec=\"/opt/my app/run\"\n"
            "StartupWMClass=velmor.X\nX-GNOME-Autostart-enabled=true\n");
}
