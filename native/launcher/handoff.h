// Hand-off and process modes: --open, --handoff, --spawn, --run.
// Each returns the process exit code. `args` is the whole argument list
// (argument 0 is the launcher itself, argument 1 the mode word).
#pragma once

#include <string_view>
#include <vector>

namespace velmor {

int run_open(const std::vector<std::string_view>& args);
int run_handoff(const std::vector<std::string_view>& args);
int run_spawn(const std::vector<std::string_view>& args);
int run_run(const std::vector<std::string_view>& args);

}  // namespace velmor
