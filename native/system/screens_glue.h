// What the screen list needs from X11 beyond GDK (screens_x11.cpp).
#pragma once

#include <gdk/gdk.h>

#include <string>

namespace velmor {

// The monitor's EDID as RandR has it, or the empty text (no EDID, not X11).
std::string monitor_edid(GdkMonitor* monitor);

}  // namespace velmor
