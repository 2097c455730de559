// Where the launcher finds the files that ship beside it.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// The folders that may hold the web-process extension, in the order to try
// them: web-extensions beside the executable (a build tree), then the
// installed folder, found from the executable's own folder so that an
// installed tree works wherever it was put (a package unpacked elsewhere).
std::vector<std::string> extension_folders(std::string_view exe_path);

}  // namespace velmor
