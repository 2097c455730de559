// The process environment, as the operating system keeps it: env_posix.cpp
// on POSIX, env_win32.cpp for Windows builds (UTF-16 there, UTF-8 here).
//
// Pure: no system header here.
#pragma once

#include <optional>
#include <string>

namespace velmor::os {

// The variable's value, or nullopt when it is not set (an empty value is
// set).
std::optional<std::string> get_env(const char* name);

// Sets or replaces the variable; children inherit it.
void set_env(const char* name, const std::string& value);

// Removes the variable.
void unset_env(const char* name);

}  // namespace velmor::os
