#include "launcher/modes.h"

#include <gtest/gtest.h>

#include "launcher/env_os.h"
#include "launcher/settings.h"

using namespace velmor;

TEST(Modes, SelectionOrder) {
  using V = std::vector<std::string_view>;
  struct Case { V args; Mode mode; } cases[] = {
      {{"l"}, Mode::usage},
      {{"l", "page"}, Mode::usage},
      {{"l", "--embed-icon", "a.exe", "a.png"}, Mode::embed_icon},
      {{"l", "--embed-icon", "a.exe"}, Mode::host},  // three arguments: a page
      {{"l", "--embed-icon", "a", "b", "c"}, Mode::host},
      {{"l", "--spawn", "prog"}, Mode::spawn},
      {{"l", "--run", "prog"}, Mode::run},
      {{"l", "--open", "pipe"}, Mode::host},
      {{"l", "--handoff", "pipe"}, Mode::host},
      {{"l", "--open", "pipe", "app"}, Mode::open},
      {{"l", "--handoff", "pipe", "payload"}, Mode::handoff},
      {{"l", "--handoff", "pipe", "payload", "x"}, Mode::host},
      {{"l", "page", "pipe", "title", "800x600"}, Mode::host},
  };
  for (auto& c : cases) EXPECT_EQ(select_mode(c.args), c.mode) << testing::PrintToString(c.args);
}

TEST(Modes, UsageNamesTheProgramTwice) {
  EXPECT_EQ(usage_text("/x/l"),
            "usage: /x/l <html-file-or-url> <pipe-name> [title] [WxH] [version]\n"
            "       /x/l --embed-icon <exe> <png>\n");
}

TEST(Settings, ArgumentsAndDefaults) {
  Settings s;
  s.apply_arguments({"l", "index.html", "/tmp/s"});
  EXPECT_EQ(s.title, "velmor");
  EXPECT_EQ(s.width, 960);
  EXPECT_EQ(s.height, 640);
  EXPECT_EQ(s.version, "0.0.0");
  EXPECT_TRUE(s.local_page);

  Settings t;
  t.apply_arguments({"l", "https://x", "/tmp/s", "App", "1280x", "1.2"});
  EXPECT_EQ(t.title, "App");
  EXPECT_EQ(t.width, 1280);
  EXPECT_EQ(t.height, 640);
  EXPECT_EQ(t.version, "1.2");
  EXPECT_FALSE(t.local_page);

  Settings u;
  u.apply_arguments({"l", "HTTP://x", "/tmp/s", "App", "x"});
  EXPECT_TRUE(u.local_page);  // the scheme test is case-sensitive
  EXPECT_EQ(u.width, 960);
}

TEST(Settings, EnvironmentLengthRules) {
  os::set_env("VELMOR_DEBUG", "open");
  os::set_env("VELMOR_BROWSERACCEL", "12345678");  // too long: not set
  os::set_env("VELMOR_DEFER_SHOW", "true");        // not exactly 1
  os::set_env("VELMOR_ACTIVATION", "accessory");
  os::set_env("VELMOR_ICON", std::string(260, 'a'));
  os::set_env("VELMOR_WEBVIEW2_DATA", std::string(255, 'a') + "\xc3\xa9\xc3\xa9");  // 257 units, 259 bytes
  os::set_env("VELMOR_TRANSPARENT", "");
  Settings s;
  s.read_environment();
  EXPECT_TRUE(s.debug);
  EXPECT_TRUE(s.open_devtools);
  EXPECT_FALSE(s.browser_accel);
  EXPECT_FALSE(s.defer_show_env);
  EXPECT_TRUE(s.accessory);
  EXPECT_FALSE(s.icon_path.has_value());
  EXPECT_TRUE(s.data_dir.has_value());
  EXPECT_FALSE(s.transparent);
  EXPECT_TRUE(s.transparent_set);  // exists, even empty
  for (const char* v : {"VELMOR_DEBUG", "VELMOR_BROWSERACCEL", "VELMOR_DEFER_SHOW", "VELMOR_ACTIVATION",
                        "VELMOR_ICON", "VELMOR_WEBVIEW2_DATA", "VELMOR_TRANSPARENT"})
    os::unset_env(v);
}
