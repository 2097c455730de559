// SHELL, POWER and SECRET: requests to the desktop's services, each a reply
// id and a request text that its service reads further. SHELL opens,
// reveals and trashes files and URLs; POWER keeps the system or the display
// awake; SECRET reads, writes and deletes the application's credentials in
// the desktop's secret store.
//
// Pure; the handlers are in shell/shell_dbus.cpp, power/power_dbus.cpp and
// secret/secret_store_secret.cpp.
#pragma once

#include <array>

#include "launcher/command_split.h"

namespace velmor {

// SHELL id op\targ: the request is the operation and its target (see
// split_op).
using ShellArgs = split::IdRequest;
void on_shell(Engine*, Command& record);

// POWER id op\targ: the request is the operation and what it keeps awake
// (see power_request).
using PowerArgs = split::IdRequest;
void on_power(Engine*, Command& record);

// SECRET id op\tservice\tkey[\tsecret]: for a write the request holds the
// secret itself, wiped once read.
using SecretArgs = split::IdRequest;
void on_secret(Engine*, Command& record);

inline constexpr std::array kDesktopRequestRows{
    split::id_request_row("SHELL ", Cmd::shell, 36, on_shell),
    split::id_request_row("POWER ", Cmd::power, 37, on_power),
    split::id_request_row("SECRET ", Cmd::secret, 39, on_secret),
};

}  // namespace velmor
