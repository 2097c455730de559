// Commands this launcher does not build in: answered at once, as their
// line is read, with the reply a backend tests for.
//
// Pure.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"
#include "launcher/commands.h"

namespace velmor {

// OSA OCR RECORD WINCTRL PICKCOLOR SPOTLIGHT id ...
struct NotBuiltInArgs {
  std::string_view id;  // the word after the command, even when nothing follows it
  auto views() { return std::tie(id); }
};

// AI op id ...
struct AiArgs {
  std::string_view op;  // "available" asks whether it is built in
  std::string_view id;
  auto views() { return std::tie(op, id); }
};

void on_not_built_in(Engine*, Command& record);
void on_ai(Engine*, Command& record);

namespace not_built_in {

inline bool split_id(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  out.set_args<NotBuiltInArgs>().id = split::word_at(line, at);
  return true;
}

// The operation, then the id (both spaces required).
inline bool split_ai(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view op, tail;
  if (!split::word_rest(line, at, true, op, tail)) return false;
  auto& a = out.set_args<AiArgs>();
  a.op = op;
  a.id = tail.substr(0, split::find_space(tail));
  return true;
}

}  // namespace not_built_in

inline constexpr std::array kNotBuiltInRows{
    CommandRow{"OSA ", RowTest::begins, RowWhen::always, Cmd::unsupported, 55, 4, not_built_in::split_id, RunOn::reader, on_not_built_in},
    CommandRow{"OCR ", RowTest::begins, RowWhen::always, Cmd::unsupported, 55, 4, not_built_in::split_id, RunOn::reader, on_not_built_in},
    CommandRow{"RECORD ", RowTest::begins, RowWhen::always, Cmd::unsupported, 56, 7, not_built_in::split_id, RunOn::reader, on_not_built_in},
    CommandRow{"WINCTRL ", RowTest::begins, RowWhen::always, Cmd::unsupported, 57, 8, not_built_in::split_id, RunOn::reader, on_not_built_in},
    CommandRow{"PICKCOLOR ", RowTest::begins, RowWhen::always, Cmd::unsupported, 58, 10, not_built_in::split_id, RunOn::reader, on_not_built_in},
    CommandRow{"SPOTLIGHT ", RowTest::begins, RowWhen::always, Cmd::unsupported, 58, 10, not_built_in::split_id, RunOn::reader, on_not_built_in},
    CommandRow{"AI ", RowTest::begins, RowWhen::always, Cmd::ai, 59, 3, not_built_in::split_ai, RunOn::reader, on_ai},
};

}  // namespace velmor
