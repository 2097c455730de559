/*
 * Reduces the application title to an id and writes the text of a desktop file, escaping each
 * value so that it reads back unchanged.
 */
#include "services/identity.h"

#include <cctype>

#include "launcher/text.h"

namespace velmor {

std::string app_short_name(std::string_view title) {
  std::string out;
  for (char c : title) {
    auto u = static_cast<unsigned char>(c);
    // Dropped characters can make ids meet: "My App" and "MyApp" both give "velmor.MyApp".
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

std::string desktop_file_text(const DesktopEntry& e) {
  std::string t = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  t += "Name=" + wire_escaped(e.name) + "\n";
  // Two layers, in this order: quoting turns $ into \$, then the string escape doubles that
  // backslash to \\$. A reader undoes them in reverse.
  t += "Exec=" + wire_escaped(desktop_exec_arg(e.exec)) + "\n";
  if (e.icon) t += "Icon=" + wire_escaped(*e.icon) + "\n";
  t += "StartupWMClass=" + wire_escaped(e.wm_class) + "\n";
  if (e.autostart) t += "X-GNOME-Autostart-enabled=true\n";
  return t;
}

}  // namespace velmor
