// The title bar's light or dark look, as a hint to the window manager.
//
// Glue: X11.
#pragma once

#include <gtk/gtk.h>

namespace velmor {

// Sets the window's theme variant hint ("dark" or "light"), which window
// managers use for the frame they draw. Realizes the window if needed.
void set_theme_variant(GtkWindow* window, bool dark);

}  // namespace velmor
