// The tray icon: a StatusNotifierItem on the session bus with its menu
// exported as com.canonical.dbusmenu, registered with the desktop's
// StatusNotifierWatcher; a GtkStatusIcon (XEmbed system tray) where no
// watcher runs. TRAYBEGIN/TRAYEND, TRAYREMOVE, TRAYCLICK and TRAY.
//
// Glue: GTK and GDBus. UI thread only.
#pragma once

#include <optional>
#include <string>

namespace velmor {

// Connects the command handlers. Start-up, before the backend's commands are read.
void register_tray_commands();

// Whether the icon is shown (after TRAYEND, before TRAYREMOVE).
bool tray_icon_shown();

// The traypos answer: where the icon was last clicked (a host tells the
// item only that), or the XEmbed icon's own rectangle; nothing while the
// icon is not shown or nothing is known.
std::optional<std::string> tray_position();

}  // namespace velmor
