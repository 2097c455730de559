// The window commands: EVAL, TITLE and SIZE with their @ forms, WINOPEN and
// WINCLOSE. Their handlers run on the UI thread.
#pragma once

namespace velmor {

// Connects the handlers to the dispatcher and the settle path of
// secondary-window calls. Start-up, before the backend's commands are read.
void register_window_commands();

}  // namespace velmor
