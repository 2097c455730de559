// CTXSUPPRESS: whether pages get the launcher's context menu at all. The
// flag is set as the line is read, so it holds for the next right click
// whatever work is still queued. (The context blocks themselves,
// CTXBEGIN to CTXEND, are rows of the table's own.)
//
// Pure, handler included (context.cpp).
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

namespace context {

inline bool split_suppress(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  out.set_args<ContextSuppressArgs>().suppress = split::rest(line, at) == "1";
  return true;
}

}  // namespace context

inline constexpr std::array kContextRows{
    CommandRow{"CTXSUPPRESS ", RowTest::begins, RowWhen::always, Cmd::ctxsuppress, 23, 12, context::split_suppress,
               RunOn::reader, on_ctxsuppress},
};

}  // namespace velmor
