// CAPTURE and THUMB: a screenshot of one display, and a thumbnail of a file,
// both answered with the path of a PNG.
//
// Pure; the handlers are in capture_gtk.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// CAPTURE id [display]
struct CaptureArgs {
  std::string_view id;
  std::string_view display;  // its number in the screen list; "0" when absent
  auto views() { return std::tie(id, display); }
};

// THUMB id path[\tsize]
struct ThumbArgs {
  std::string_view id;
  std::string_view path;  // wire-escaped
  int size = 0;           // pixels; below 1: the default
  auto views() { return std::tie(id, path); }
};

void on_capture(Engine*, Command& record);
void on_thumb(Engine*, Command& record);

namespace capture {

inline bool split_capture(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  auto& a = out.set_args<CaptureArgs>();
  split::word_rest(line, at, false, a.id, a.display);
  if (split::find_space(split::rest(line, at)) == split::npos) a.display = "0";
  return true;
}

inline bool split_thumb(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  auto& a = out.set_args<ThumbArgs>();
  auto& f = out.fields;
  if (!split::id_then_fields(line, at, a.id, f)) return false;
  a.path = field(f, 0);
  a.size = f.size() > 1 ? parse_int(f[1]) : 0;
  f.clear();
  return true;
}

}  // namespace capture

inline constexpr std::array kCaptureRows{
    CommandRow{"CAPTURE ", RowTest::begins, RowWhen::always, Cmd::capture, 51, 8, capture::split_capture, RunOn::ui,
               on_capture},
    CommandRow{"THUMB ", RowTest::begins, RowWhen::always, Cmd::thumb, 52, 6, capture::split_thumb, RunOn::ui,
               on_thumb},
};

}  // namespace velmor
