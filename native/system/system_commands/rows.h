// GET: the backend asks the launcher about its windows, screens, menus,
// tray, clipboard and the system; the answer comes back as GOT id json.
// CLIPWRITE puts text, HTML, an image and files on the clipboard;
// CLIPWATCH reports its changes every so often (CLIPCHANGE).
//
// Pure; the handlers are in queries_gtk.cpp and clipboard_gtk.cpp.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// GET id query ("win", "screens", "item id@window", ...): the query is the
// request.
using GetArgs = split::IdRequest;

void on_get(Engine*, Command& record);

// CLIPWRITE text\thtml\timage\tfallback\tfile...: the record's fields, the
// four formats where they are (unescaped), then the non-empty file paths.

// CLIPWATCH interval
struct ClipWatchArgs {
  int interval = 0;  // milliseconds; 0 or less stops watching
  auto views() { return std::tie(); }
};

void on_clipwrite(Engine*, Command& record);
void on_clipwatch(Engine*, Command& record);

namespace system_commands {

inline bool split_write(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  split_fields(split::rest(line, at), out.fields);
  split::positional_then_nonempty(out.fields, 4);
  return true;
}

inline bool split_watch(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  out.set_args<ClipWatchArgs>().interval = parse_int(split::rest(line, at));
  return true;
}

inline std::string watch_faults(std::string_view line, const Command& record) {
  if (split::is_int_text(split::rest(line, 10))) return {};
  return "interval not a number, read as " + std::to_string(record.args<ClipWatchArgs>().interval);
}

}  // namespace system_commands

inline constexpr std::array kSystemCommandRows{
    split::id_request_row("GET ", Cmd::get, 27, on_get),
    CommandRow{"CLIPWRITE ", RowTest::begins, RowWhen::always, Cmd::clipwrite, 32, 10, system_commands::split_write,
               RunOn::ui, on_clipwrite},
    CommandRow{"CLIPWATCH ", RowTest::begins, RowWhen::always, Cmd::clipwatch, 33, 10, system_commands::split_watch,
               RunOn::ui, on_clipwatch, system_commands::watch_faults},
};

}  // namespace velmor
