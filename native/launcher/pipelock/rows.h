// PIPELOCK: restricting the backend's socket to its owner. Carried out as
// the line is read, before any later command.
//
// Pure, handler included (pipelock.cpp).
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// PIPELOCK path
struct PipeLockArgs {
  std::string_view path;  // the socket's
  auto views() { return std::tie(path); }
};

void on_pipelock(Engine*, Command& record);

inline constexpr std::array kPipeLockRows{
    CommandRow{"PIPELOCK ", RowTest::begins, RowWhen::always, Cmd::pipelock, 8, 9,
               split::rest_only<PipeLockArgs, &PipeLockArgs::path>, RunOn::reader, on_pipelock},
};

}  // namespace velmor
