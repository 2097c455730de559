// What the queries read from X11, from UPower and from the desktop's idle
// monitor beyond GDK (queries_x11.cpp, battery_dbus.cpp, idle_dbus.cpp).
// UI thread.
#pragma once

#include <cstdint>
#include <optional>

#include "system/queries.h"
#include "system/screens.h"

namespace velmor {

// Milliseconds since the last user input (XScreenSaver extension); nothing
// without the extension.
std::optional<std::uint64_t> idle_milliseconds();

// Milliseconds since the last user input as the desktop's idle monitor
// (GNOME's org.gnome.Mutter.IdleMonitor) counts them; nothing without one.
std::optional<std::uint64_t> desktop_idle_milliseconds();

// The window manager's active window (_NET_ACTIVE_WINDOW): its frame in
// desktop pixels and its process (_NET_WM_PID, 0 when it does not say).
struct ForegroundWindow {
  PixelRect rect;
  long pid = 0;
};
std::optional<ForegroundWindow> foreground_window();

// The program name of a process (/proc), nothing when it cannot be read.
std::optional<std::string> program_of(long pid);

// UPower's display device on the system bus; nothing without UPower.
std::optional<PowerFacts> read_power();

}  // namespace velmor
