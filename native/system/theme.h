// The desktop's light or dark preference and the SYS theme event.
#pragma once

namespace velmor {

// True when the desktop prefers a dark colour scheme (UI thread).
bool desktop_prefers_dark();

// Sends "SYS theme dark" or "SYS theme light".
void send_theme_event();

}  // namespace velmor
