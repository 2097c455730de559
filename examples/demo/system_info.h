// What system.info answers: the operating system, the machine, the desktop
// session, and a few facts a person recognises (distribution, kernel, host).
#pragma once

#include <string>
#include <string_view>

#include "velmor/json.h"

namespace demo {

// {os, arch, session, desktop, distro, kernel, hostname}, read from uname,
// /etc/os-release and the session's environment. session and desktop are
// null when the environment does not say.
velmor::peer::Json system_info();

// The page API's architecture name for a uname machine name: "x86_64" and
// "arm64" for the usual spellings, the machine name itself otherwise.
std::string arch_name(std::string_view machine);

// PRETTY_NAME of an os-release text (quotes and backslash escapes removed),
// else NAME, else "Linux".
std::string os_release_name(std::string_view text);

}  // namespace demo
