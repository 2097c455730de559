// The window events WINGEOM, WINSTATE and WINCLOSED, for the main window
// and every secondary window. UI thread only.
#pragma once

#include <gtk/gtk.h>

namespace velmor {

enum class Focus { no, yes, read };

// WINGEOM id, when geometry events are on and the window is not in a user
// move or resize.
void report_geometry(GtkWindow* window);
// WINSTATE id json, when it differs from the last one sent for the id.
void report_state(GtkWindow* window, Focus focus);

// Connects the signals that produce the events (configure, window state,
// focus) and, for secondary windows, the destroy path that removes the
// registry entry and sends WINCLOSED.
void attach_window_events(GtkWindow* window);

// The index of the window's monitor in the screen list (display order):
// 0 when it is not found, -1 without monitors.
int screen_id_of(GtkWindow* window);

}  // namespace velmor
