// Whether the display lets an application place its top-level windows and
// read back where they are. X11 does; a Wayland compositor keeps both to
// itself, so there a position is unknown and a move is not made.
//
// Glue: GDK (placement_gtk.cpp). UI thread only.
#pragma once

namespace velmor {

bool toplevel_positions_known();

}  // namespace velmor
