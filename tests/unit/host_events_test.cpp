/*
 * Checks that a theme counts as dark by name alone: "dark" in either case must follow '-' or ':',
 * and more may follow it, so "Nordic-darker" passes and "Darkness" does not.
 */
#include "system/host_events.h"

#include <gtest/gtest.h>

using namespace velmor;

TEST(HostTheme, DarkThemeNames) {
  struct Case {
    const char* name;
    bool dark;
  } cases[] = {
      {"Adwaita-dark", true}, {"Arc-Dark", true},     {"Breeze-Dark", true},  {"Adwaita:dark", true},
      {"Nordic-darker", true}, {"Yaru-dark-blue", true}, {"Adwaita", false},    {"HighContrast", false},
      {"Darkness", false},     {"Adwaita:light", false}, {"Materia-light", false}, {"-dar", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(theme_name_is_dark(c.name), c.dark) << c.name;
}
