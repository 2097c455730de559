// What HKREG and KEYSTROKE answer, the same whether the X11 grab and XTest
// or the desktop's portals do the work.
//
// Pure.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "launcher/dispatcher.h"
#include "launcher/json_writer.h"

namespace velmor {

inline constexpr const char* kHotkeyUnresolved = "needs exactly one known key plus modifiers";
inline constexpr const char* kHotkeyRefused = "the system refused it (another app may hold it)";

inline constexpr const char* kKeystrokeTyped = R"({"ok":true,"trusted":true})";
inline constexpr const char* kKeystrokeNotTyped = R"({"ok":false,"trusted":true})";

// Answers an HKREG (none for an empty reply id) and says on standard error
// why a combination was not registered.
inline void answer_hkreg(std::string_view reply_id, std::string_view combo, const char* error) {
  if (error) {
    std::fprintf(stderr, "velmor: hotkey \"%.*s\" not registered: %s\n", static_cast<int>(combo.size()),
                 combo.data(), error);
  }
  if (!reply_id.empty()) reply(reply_id, error ? error_reply(error) : std::string(R"({"ok":true})"));
}

}  // namespace velmor
