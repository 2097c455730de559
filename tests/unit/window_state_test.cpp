/*
 * Checks the exact JSON text that describes a window's state, including key order and the absence
 * of spaces.
 */
#include "windows/window_state.h"

#include <gtest/gtest.h>

namespace {

using velmor::WindowState;
using velmor::window_state_json;

// Cases fill WindowState by position, so reordering its fields would change their meaning. With
// fullscreen and maximized both set, the text reports maximized as false.
TEST(WindowStateJson, KeysInOrderAndFullscreenHidesMaximized) {
  struct Case {
    WindowState s;
    const char* json;
  } cases[] = {
      {{}, R"({"fullscreen":false,"maximized":false,"minimized":false,"focused":false,"screenId":0})"},
      {{false, true, false, true, 2}, R"({"fullscreen":false,"maximized":true,"minimized":false,"focused":true,"screenId":2})"},
      {{true, true, false, true, 0}, R"({"fullscreen":true,"maximized":false,"minimized":false,"focused":true,"screenId":0})"},
      {{false, false, true, false, -1}, R"({"fullscreen":false,"maximized":false,"minimized":true,"focused":false,"screenId":-1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(window_state_json(c.s), c.json);
}

}  // namespace
