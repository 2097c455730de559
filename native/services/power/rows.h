// POWER: keeping the system or the display awake.
//
// Pure; the handler is in power_dbus.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// POWER id op\targ
struct PowerArgs {
  std::string_view id;
  std::string_view request;  // the operation and what it keeps awake (see power_request)
  auto views() { return std::tie(id, request); }
};

void on_power(Engine*, Command& record);

inline constexpr std::array kPowerRows{
    CommandRow{"POWER ", RowTest::begins, RowWhen::always, Cmd::power, 37, 6,
               split::word_and_rest<PowerArgs, &PowerArgs::id, &PowerArgs::request>, RunOn::ui, on_power},
};

}  // namespace velmor
