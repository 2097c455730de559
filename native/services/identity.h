// The application's identity on the desktop: the id formed from the
// application title, and the desktop file that carries it (what docks,
// task bars and notification servers match windows and notifications to).
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// The title's ASCII letters, digits, '-', '.' and '_' in order; "app" when
// none is left.
std::string app_short_name(std::string_view title);
// "velmor." and the short name: the desktop file's name (without
// ".desktop"), the windows' class and the notifications' desktop entry.
std::string app_id(std::string_view title);

// One argument of a desktop file's Exec key, quoted as the desktop entry
// rules want (and '%' doubled, so it is no field code).
std::string desktop_exec_arg(std::string_view arg);

// The entry's string values are written with the wire's escapes, which are
// the desktop file's own (\\ \n \t \r).
struct DesktopEntry {
  std::string name;                // Name
  std::string exec;                // the program to start (one argument)
  std::optional<std::string> icon; // Icon, a file path
  std::string wm_class;            // StartupWMClass
  bool autostart = false;          // an autostart entry (X-GNOME-Autostart-enabled)
};
std::string desktop_file_text(const DesktopEntry& e);

}  // namespace velmor
