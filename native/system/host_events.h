// The host window's events: what the system announces to the application
// as a whole becomes SYS events for the backend.
//
//   SYS screens           500 ms after the last monitor or work-area change
//   SYS theme dark|light  once at start-up, then on every change of the
//                         desktop's colour scheme
//   SYS sleep / SYS wake  from logind's PrepareForSleep
//
// There is no window procedure to hook on this desktop: the "host" is the
// set of watches started here (GDK display signals, the root window's
// work-area property, GtkSettings, the settings portal, logind), all run on
// the UI loop, so it serves the main window and no-main-window mode alike.
//
// This header is pure (no GTK, GLib or X11); the watches live in
// host_events_gtk.cpp, host_events_x11.cpp and host_events_dbus.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor {

// Told on the UI thread when the monitors or work areas change, before the
// delayed SYS screens. Register during start-up; listeners run in
// registration order.
using ScreensListener = void (*)();
void add_screens_listener(ScreensListener fn);
void notify_screens_listeners();

// Sleep and wake: one SYS sleep until a wake, and SYS wake only after a
// reported sleep. Each call answers whether its event is to be written.
class SleepState {
 public:
  bool suspend() { return !asleep_ && (asleep_ = true); }
  bool resume() { return asleep_ && !(asleep_ = false); }
  bool asleep() const { return asleep_; }

 private:
  bool asleep_ = false;
};

// The portal's org.freedesktop.appearance color-scheme: 1 prefers dark, 2
// prefers light; 0 (no preference) and unknown values leave it to the
// toolkit's theme, as nullopt.
std::optional<bool> dark_of_color_scheme(std::uint32_t scheme);

// A GTK theme name that names a dark theme or variant: "Adwaita-dark",
// "Arc-Dark", "Adwaita:dark" (GTK_THEME's form), any case.
bool theme_name_is_dark(std::string_view name);

// The announced theme: SYS theme only when it differs from the last one
// sent.
class ThemeState {
 public:
  // True when `dark` is news (the first call always is).
  bool update(bool dark) {
    if (known_ && dark == dark_) return false;
    known_ = true;
    dark_ = dark;
    return true;
  }
  bool dark() const { return dark_; }

 private:
  bool known_ = false;
  bool dark_ = false;
};

// --- glue ---

// Starts every watch and sends the first SYS theme. UI thread, once, after
// GTK is up and before the backend's commands are read.
void start_host_events();

// A display or work-area change: the listeners now, SYS screens 500 ms
// after the last of a burst.
void screens_changed();

// The main window starts hidden (VELMOR_DEFER_SHOW=1): marks it waiting and
// shows it after 3 s unless the backend has shown it by then.
void start_deferred_show();

}  // namespace velmor
