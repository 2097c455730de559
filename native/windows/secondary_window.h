// Opening a secondary window: its GtkWindow, its browser in the shared web
// context, the window shim and its page calls. UI thread.
#pragma once

#include "windows/winopen.h"

namespace velmor {

// Opens the window of a WINOPEN request, or shows and raises the window
// already registered under its id (nothing else of the request applies).
void open_secondary_window(const WinOpenRequest& request);

// Opens a popup window for a page's request: hidden, loading the request's
// page in a browser of its own. Null when the id is taken or the window
// cannot be made.
struct WindowRecord;
WindowRecord* open_popup_window(const WinOpenRequest& request);

}  // namespace velmor
