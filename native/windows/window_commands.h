// The settle path of calls from secondary windows. (The window commands
// themselves, EVAL, TITLE, SIZE, WINOPEN and WINCLOSE, are the family of
// window_commands/rows.h.)
#pragma once

namespace velmor {

// Connects the settle path of secondary-window calls. Start-up, before the
// backend's commands are read.
void register_window_commands();

}  // namespace velmor
