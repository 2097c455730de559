// AUTH, PERMCHK and PERMREQ. There is no user-presence verification device
// on this desktop (no Windows Hello counterpart), so AUTH always answers
// that the user was not verified; permissions are a fixed table.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string_view>

namespace velmor {

// {"status":"granted"} for the granted names (exact, case-sensitive), else
// {"status":"unsupported"}.
std::string_view permission_reply(std::string_view name);

}  // namespace velmor
