// The desktop's light or dark preference and the SYS theme event.
#pragma once

#include <cstdint>
#include <optional>

namespace velmor {

// True when the desktop prefers a dark colour scheme: the settings portal's
// color-scheme when it states a preference, else GTK's theme settings. UI
// thread.
bool desktop_prefers_dark();

// Sends "SYS theme dark" or "SYS theme light" and remembers it (start-up).
void send_theme_event();

// Reads the preference again and sends SYS theme when it differs from the
// last one sent.
void theme_may_have_changed();

// Told on the UI thread after SYS theme announces a change (the main
// window's title bar follows it).
using ThemeListener = void (*)(bool dark);
void add_theme_listener(ThemeListener fn);

// The portal's color-scheme as its watch last saw it (SettingChanged, the
// portal starting); nullopt once the portal has gone.
void set_portal_color_scheme(std::optional<std::uint32_t> scheme);

}  // namespace velmor
