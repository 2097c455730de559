// Placeholder until the icon tool lands.
#include "launcher/icon_tool.h"

namespace velmor {
int run_embed_icon(const char*, const char*) { return 1; }
}  // namespace velmor
