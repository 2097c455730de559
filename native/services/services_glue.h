// Registration of each service's commands (called by start_services).
#pragma once

#include <string>

namespace velmor {


// Releases the screensaver's inhibit, if one is held, before the process
// ends.
void release_power();

// Plays the desktop's event sound `name` (libcanberra); false when it
// cannot start.
bool play_event_sound(const std::string& name);

}  // namespace velmor
