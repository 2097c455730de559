// The hand-off and process modes in a Windows build of the core: there is
// no instance to reach and no program is started; only the file checks
// are real.
#include <windows.h>

#include "launcher/handoff_os.h"

namespace velmor::os {

Delivery deliver_line(std::string_view, std::string_view) { return Delivery::nothing_there; }

bool path_exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::optional<std::string> current_folder() {
  const DWORD n = ::GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return std::nullopt;
  std::string dir(n, '\0');
  const DWORD got = ::GetCurrentDirectoryA(n, dir.data());
  if (got == 0 || got >= n) return std::nullopt;
  dir.resize(got);
  return dir;
}

bool start_detached(const std::string&, const std::vector<std::string>&, const char*, bool, bool) { return false; }

int run_tied(const std::vector<std::string>&) { return 127; }

}  // namespace velmor::os
