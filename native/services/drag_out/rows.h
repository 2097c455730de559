// DRAGOUT: dragging files from a page to other applications.
//
// Pure; the handler is in drag_out_gtk.cpp.
#pragma once

#include <array>
#include <string_view>

#include "launcher/command_split.h"

namespace velmor {

// DRAGOUT unused\tpath\tpath... / DRAGOUT@window ... (the window is not
// kept): the record's fields, unescaped, field 0 (not used) in place and
// then the non-empty paths.
void on_dragout(Engine*, Command& record);

namespace drag_out {

inline bool split(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view args;
  if (line[at - 1] == ' ') {
    args = split::rest(line, at);
  } else {
    std::size_t sp = split::find_space(line, at);
    if (sp == split::npos) return false;
    args = split::rest(line, sp + 1);
  }
  split_fields(args, out.fields);
  split::positional_then_nonempty(out.fields, 1);
  return true;
}

}  // namespace drag_out

inline constexpr std::array kDragOutRows{
    CommandRow{"DRAGOUT", RowTest::space_or_at, RowWhen::always, Cmd::dragout, 53, 8, drag_out::split, RunOn::ui,
               on_dragout},
};

}  // namespace velmor
