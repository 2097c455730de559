// Placeholder until the hand-off modes land.
#include "launcher/handoff.h"

namespace velmor {
int run_open(const std::vector<std::string_view>&) { return 1; }
int run_handoff(const std::vector<std::string_view>&) { return 1; }
int run_spawn(const std::vector<std::string_view>&) { return 1; }
int run_run(const std::vector<std::string_view>&) { return 1; }
}  // namespace velmor
