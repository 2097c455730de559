// Dropped files: the DROP line of the paths a drop carried.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// "DROP [...]" with the paths in the order given.
std::string drop_event(const std::vector<std::string>& paths);

}  // namespace velmor
