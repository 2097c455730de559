/*
 * Serves the environment interface through the C library's own calls.
 */
#include <stdlib.h>

#include "launcher/env_os.h"

namespace velmor::os {

std::optional<std::string> get_env(const char* name) {
  const char* v = ::getenv(name);
  if (!v) return std::nullopt;
  // Copied because a later setenv or unsetenv may invalidate getenv's pointer.
  return std::string(v);
}

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unset_env(const char* name) { ::unsetenv(name); }

}  // namespace velmor::os
