// EVAL, TITLE and SIZE with their @ forms, WINOPEN and WINCLOSE: scripts,
// titles and sizes of the main and secondary windows, and opening and
// closing secondary windows. WINOP, CHROME, DRAGWIN and RESIZEWIN with
// their @ forms: operations on a window, its frame, and moves and resizes
// the window manager runs. The window a command names is the record's
// `target` ("main" for the plain forms).
//
// Pure; the handlers are in window_commands_gtk.cpp and (the operations)
// window_control_gtk.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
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
using WinCloseArgs = split::IdOnly;

// WINOP op / WINOP@window op
struct WinOpArgs {
  std::string_view op;  // the operation and its arguments ("pos 120 80")
  auto views() { return std::tie(op); }
};

// Resize edges for RESIZEWIN.
enum class Edge : std::uint8_t { top, bottom, right, left, top_right, top_left, bottom_left, bottom_right };
constexpr Edge edge_from_name(std::string_view n) {
  if (n == "n") return Edge::top;
  if (n == "s") return Edge::bottom;
  if (n == "e") return Edge::right;
  if (n == "w") return Edge::left;
  if (n == "ne") return Edge::top_right;
  if (n == "nw") return Edge::top_left;
  if (n == "sw") return Edge::bottom_left;
  return Edge::bottom_right;  // "se" and anything unknown
}

// RESIZEWIN edge / RESIZEWIN@window edge
struct ResizeWinArgs {
  Edge edge = Edge::bottom_right;
  auto views() { return std::tie(); }
};

// WINOPEN's fifteen fields are the record's fields (see parse_winopen), as
// are CHROME's seven; DRAGWIN has its target only.
void on_eval(Engine*, Command& record);
void on_title(Engine*, Command& record);
void on_size(Engine*, Command& record);
void on_winopen(Engine*, Command& record);
void on_winclose(Engine*, Command& record);
void on_winop(Engine*, Command& record);
void on_chrome(Engine*, Command& record);
void on_dragwin(Engine*, Command& record);
void on_resizewin(Engine*, Command& record);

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

template <std::size_t At>
std::string size_faults(std::string_view line, const Command& record) {
  if (split::is_int_pair(split::args_after_target(line, At, record), ' ')) return {};
  const auto& a = record.args<SizeArgs>();
  return "size not two numbers, read as " + std::to_string(a.width) + " " + std::to_string(a.height);
}

// Fifteen fields: size WxH, position x, y.
inline std::string winopen_faults(std::string_view, const Command& record) {
  const auto& f = record.fields;
  if (!field(f, 3).empty() && !split::is_int_pair(field(f, 3), 'x')) return "size field not WxH";
  for (std::size_t i : {10, 11}) {
    if (!field(f, i).empty() && !split::is_int_text(field(f, i))) return "position field not a number";
  }
  if (f.size() > 15) return std::to_string(f.size()) + " fields, the last " + std::to_string(f.size() - 15) + " ignored";
  return {};
}

inline std::string chrome_faults(std::string_view line, const Command& record) {
  return split::fields_beyond(split::args_after_target(line, 7, record), 7);
}

inline bool split_winop(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  return split::target_at(line, at, out.target, out.set_args<WinOpArgs>().op);
}

// Exactly seven fields, missing ones empty.
inline bool split_chrome(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view args;
  if (!split::target_at(line, at, out.target, args)) return false;
  split_fields(args, out.fields);
  out.fields.resize(7);
  return true;
}

// DRAGWIN, DRAGWIN@ and DRAGWIN@window: the bare forms move the main window.
inline bool split_dragwin(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view t = split::rest(line, at);
  out.target = t.empty() ? std::string_view("main") : t;
  return true;
}

inline bool split_resizewin(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view edge;
  if (!split::target_at(line, at, out.target, edge)) return false;
  out.set_args<ResizeWinArgs>().edge = edge_from_name(edge);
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
               RunOn::ui, on_size, window_commands::size_faults<5>},
    CommandRow{"SIZE ", RowTest::begins, RowWhen::always, Cmd::size, 6, 5, window_commands::split_size<960, 640>,
               RunOn::ui, on_size, window_commands::size_faults<5>},
    CommandRow{"WINOPEN ", RowTest::begins, RowWhen::always, Cmd::winopen, 7, 8, window_commands::split_fields_at,
               RunOn::ui, on_winopen, window_commands::winopen_faults},
    CommandRow{"WINCLOSE ", RowTest::begins, RowWhen::always, Cmd::winclose, 9, 9,
               split::rest_only<WinCloseArgs, &WinCloseArgs::id>, RunOn::ui, on_winclose},
    CommandRow{"WINOP", RowTest::space_or_at, RowWhen::always, Cmd::winop, 19, 6, window_commands::split_winop,
               RunOn::ui, on_winop},
    CommandRow{"CHROME", RowTest::space_or_at, RowWhen::always, Cmd::chrome, 29, 7, window_commands::split_chrome,
               RunOn::ui, on_chrome, window_commands::chrome_faults},
    CommandRow{"DRAGWIN", RowTest::is_or_at, RowWhen::always, Cmd::dragwin, 30, 8, window_commands::split_dragwin,
               RunOn::ui, on_dragwin},
    CommandRow{"RESIZEWIN", RowTest::space_or_at, RowWhen::always, Cmd::resizewin, 31, 10,
               window_commands::split_resizewin, RunOn::ui, on_resizewin},
};

}  // namespace velmor
