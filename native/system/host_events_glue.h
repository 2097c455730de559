// The watches behind the host events, one per source of announcements
// (host_events_x11.cpp, host_events_dbus.cpp). Each calls screens_changed()
// or the theme and sleep handling on the UI thread. Started once by
// start_host_events().
#pragma once

#include <cstdint>
#include <optional>

namespace velmor {

// The root window's work-area properties (panels and docks moving).
void watch_work_areas();
// The settings portal's SettingChanged for the colour scheme, and the
// portal starting or going away.
void watch_color_scheme();
// The portal's color-scheme, asked and waited for (at most 500 ms); nullopt
// without a portal.
std::optional<std::uint32_t> read_portal_color_scheme();
// logind's PrepareForSleep on the system bus.
void watch_sleep();

}  // namespace velmor
