// Pictures read from files the backend names (the window and tray icons).
// Such a path may name anything: only a regular file is read, and opening
// it never waits, so a FIFO or a device cannot hold the UI thread.
//
// Glue: gdk-pixbuf. UI thread.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "launcher/gobject_ptr.h"

namespace velmor {

// The picture in the file at `path`; null, with `error` set, when the path
// names no regular file or the file is no image gdk-pixbuf reads.
GRef<GdkPixbuf> load_image_file(const std::string& path, GError** error);

}  // namespace velmor
