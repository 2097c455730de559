#include "launcher/locations.h"

// The installed extension folder, relative to the installed executable's
// folder (set by the build from its install folders).
#ifndef VELMOR_EXTENSION_FROM_BIN
#define VELMOR_EXTENSION_FROM_BIN "../lib/velmor/web-extensions"
#endif

namespace velmor {

std::vector<std::string> extension_folders(std::string_view exe_path) {
  // The executable's folder; "" for the root, "." for a bare name.
  std::size_t slash = exe_path.rfind('/');
  const std::string dir(slash == std::string_view::npos ? std::string_view(".") : exe_path.substr(0, slash));
  return {dir + "/web-extensions", dir + "/" VELMOR_EXTENSION_FROM_BIN};
}

}  // namespace velmor
