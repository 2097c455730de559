// POWER: keeping the system or the display awake.
//
// Pure; the handler is in power_dbus.cpp.
#pragma once

#include <array>

#include "launcher/command_split.h"

namespace velmor {

// POWER id op\targ: the request is the operation and what it keeps awake
// (see power_request).
using PowerArgs = split::IdRequest;

void on_power(Engine*, Command& record);

inline constexpr std::array kPowerRows{split::id_request_row("POWER ", Cmd::power, 37, on_power)};

}  // namespace velmor
