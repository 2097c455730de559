/*
 * Writes a WindowState as one JSON object with its members in a fixed order.
 */
#include "windows/window_state.h"

#include "launcher/json_writer.h"

namespace velmor {

std::string window_state_json(const WindowState& s) {
  JsonWriter w;
  // Fullscreen wins: with both flags set, maximized is written as false.
  w.object().member("fullscreen", s.fullscreen).member("maximized", s.maximized && !s.fullscreen);
  w.member("minimized", s.minimized).member("focused", s.focused).member("screenId", s.screen_id);
  return std::move(w.end()).take();
}

}  // namespace velmor
