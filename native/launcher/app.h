// The window host: start-up, the UI loop and shut-down.
#pragma once

#include <string_view>
#include <vector>

namespace velmor {

// Runs the window host with the whole argument list; returns the exit code
// for the early failures (1 no connection, 3 no display). A normal end
// leaves the process with 0 from inside.
int run_window_host(const std::vector<std::string_view>& args);

// Ends the UI loop (the QUIT command, the backend going away, the last
// window closing). UI thread.
void quit_ui_loop();

}  // namespace velmor
