// The pages' context menu: CTXBEGIN, the item lines (menus/menu_bar/rows.h)
// and CTXEND give it the backend's items, CTXCLEAR takes them away again.
// CTXSUPPRESS: whether pages get the launcher's context menu at all. The
// flag is set as the line is read, so it holds for the next right click
// whatever work is still queued.
//
// Pure; CTXSUPPRESS's handler is in context.cpp, the block's in menus_gtk.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// CTXSUPPRESS 1|0
struct ContextSuppressArgs {
  bool suppress = false;  // the argument is "1"
  auto views() { return std::tie(); }
};

void on_ctxsuppress(Engine*, Command& record);
// CTXEND (the record's items) and CTXCLEAR (none).
void on_ctxend(Engine*, Command& record);

namespace context {

inline bool split_suppress(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  out.set_args<ContextSuppressArgs>().suppress = split::rest(line, at) == "1";
  return true;
}

inline bool split_begin(CommandParser& p, std::string_view, Command&, std::size_t) {
  p.blocks().begin_context();
  return true;
}

inline bool split_end(CommandParser& p, std::string_view, Command& out, std::size_t) {
  out.hold_items(p.blocks().end_context());
  return true;
}

}  // namespace context

inline constexpr std::array kContextRows{
    CommandRow{"CTXBEGIN", RowTest::is, RowWhen::always, Cmd::block, 20, 8, context::split_begin, RunOn::ui, nullptr},
    CommandRow{"CTXEND", RowTest::is, RowWhen::always, Cmd::ctxend, 21, 6, context::split_end, RunOn::ui, on_ctxend},
    CommandRow{"CTXCLEAR", RowTest::is, RowWhen::always, Cmd::ctxclear, 22, 8, split::nothing, RunOn::ui, on_ctxend},
    CommandRow{"CTXSUPPRESS ", RowTest::begins, RowWhen::always, Cmd::ctxsuppress, 23, 12, context::split_suppress,
               RunOn::reader, on_ctxsuppress},
};

}  // namespace velmor
