// Window ids: byte strings chosen by the backend; "" and "main" name the
// main window.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string_view>

namespace velmor {

inline bool is_main_id(std::string_view id) { return id.empty() || id == "main"; }

}  // namespace velmor
