#include "services/identity.h"

#include <cctype>

namespace velmor {

std::string app_short_name(std::string_view title) {
  std::string out;
  for (char c : title) {
    auto u = static_cast<unsigned char>(c);
    if (u < 128 && (std::isalnum(u) || c == '-' || c == '.' || c == '_')) out += c;
  }
  return out.empty() ? "app" : out;
}

std::string app_id(std::string_view title) { return "velmor." + app_short_name(title); }

std::string desktop_exec_arg(std::string_view arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string desktop_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string desktop_file_text(const DesktopEntry& e) {
  std::string t = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  t += "Name=" + desktop_value(e.name) + "\n";
  t += "Exec=" + desktop_value(desktop_exec_arg(e.exec)) + "\n";
  if (e.icon) t += "Icon=" + desktop_value(*e.icon) + "\n";
  t += "StartupWMClass=" + desktop_value(e.wm_class) + "\n";
  if (e.autostart) t += "X-GNOME-Autostart-enabled=true\n";
  return t;
}

}  // namespace velmor
