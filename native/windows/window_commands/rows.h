// EVAL, TITLE and SIZE with their @ forms, WINOPEN and WINCLOSE: scripts,
// titles and sizes of the main and secondary windows, and opening and
// closing secondary windows. The window a command names is the record's
// `target` ("main" for the plain forms).
//
// Pure; the handlers are in window_commands_gtk.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// EVAL script / EVAL@window script (window "*": every secondary window)
struct EvalArgs {
  std::string_view script;  // unescaped
  auto views() { return std::tie(script); }
};

// TITLE title / TITLE@window title
struct TitleArgs {
  std::string_view title;  // as sent, not unescaped
  auto views() { return std::tie(title); }
};

// SIZE width height / SIZE@window width height
struct SizeArgs {
  int width = 0;
  int height = 0;
  auto views() { return std::tie(); }
};

// WINCLOSE id
struct WinCloseArgs {
  std::string_view id;
  auto views() { return std::tie(id); }
};

// WINOPEN's fifteen fields are the record's fields (see parse_winopen).
void on_eval(Engine*, Command& record);
void on_title(Engine*, Command& record);
void on_size(Engine*, Command& record);
void on_winopen(Engine*, Command& record);
void on_winclose(Engine*, Command& record);

namespace window_commands {

[[gnu::always_inline]] inline bool split_eval(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view args;
  if (!split::target_at(line, at, out.target, args)) return false;
  out.set_args<EvalArgs>().script = split::unesc(args);
  return true;
}

inline bool split_title(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view args;
  if (!split::target_at(line, at, out.target, args)) return false;
  out.set_args<TitleArgs>().title = args;
  return true;
}

// Width and height as "%d %d" reads them, with the defaults of the form.
template <int Width, int Height>
bool split_size(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view args;
  if (!split::target_at(line, at, out.target, args)) return false;
  auto& a = out.set_args<SizeArgs>();
  a.width = Width;
  a.height = Height;
  parse_two_ints(args, ' ', a.width, a.height);
  return true;
}

inline bool split_fields_at(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  split_fields(split::rest(line, at), out.fields);
  return true;
}

}  // namespace window_commands

// TITLE@ before TITLE, SIZE@ before SIZE.
inline constexpr std::array kWindowCommandRows{
    CommandRow{"EVAL", RowTest::space_or_at, RowWhen::always, Cmd::eval, 2, 5, window_commands::split_eval, RunOn::ui,
               on_eval},
    CommandRow{"TITLE@", RowTest::begins, RowWhen::always, Cmd::title, 3, 6, window_commands::split_title, RunOn::ui,
               on_title},
    CommandRow{"TITLE ", RowTest::begins, RowWhen::always, Cmd::title, 4, 6, window_commands::split_title, RunOn::ui,
               on_title},
    CommandRow{"SIZE@", RowTest::begins, RowWhen::always, Cmd::size, 5, 5, window_commands::split_size<600, 400>,
               RunOn::ui, on_size},
    CommandRow{"SIZE ", RowTest::begins, RowWhen::always, Cmd::size, 6, 5, window_commands::split_size<960, 640>,
               RunOn::ui, on_size},
    CommandRow{"WINOPEN ", RowTest::begins, RowWhen::always, Cmd::winopen, 7, 8, window_commands::split_fields_at,
               RunOn::ui, on_winopen},
    CommandRow{"WINCLOSE ", RowTest::begins, RowWhen::always, Cmd::winclose, 9, 9,
               split::rest_only<WinCloseArgs, &WinCloseArgs::id>, RunOn::ui, on_winclose},
};

}  // namespace velmor
