// The desktop services of the launcher: one start-up call that registers
// their commands and starts what must run from the beginning.
//
// Glue: UI thread, during start-up, before the reader starts.
#pragma once

namespace velmor {

// Registers the services' command handlers and arms the automatic dialog
// answerer. Both start-up modes call it.
void start_services();

// Lets go of what the services hold on the desktop's side that would not end
// with the process by itself (the screensaver's inhibit). Called at exit.
void stop_services();

}  // namespace velmor
