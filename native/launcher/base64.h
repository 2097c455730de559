// Standard base64 (RFC 4648 alphabet, "=" padding).
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

void append_base64(std::string_view bytes, std::string& out);
std::string base64(std::string_view bytes);

// nullopt for text that is not padded base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velmor
