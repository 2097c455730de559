#include "windows/window_state.h"

namespace velmor {

std::string window_state_json(const WindowState& s) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string json = "{\"fullscreen\":";
  json += flag(s.fullscreen);
  json += ",\"maximized\":";
  json += flag(s.maximized && !s.fullscreen);
  json += ",\"minimized\":";
  json += flag(s.minimized);
  json += ",\"focused\":";
  json += flag(s.focused);
  json += ",\"screenId\":";
  json += std::to_string(s.screen_id);
  json += '}';
  return json;
}

}  // namespace velmor
