// What the hand-off and process modes need from the operating system:
// reaching a running instance, and starting programs detached from the
// launcher or tied to it. handoff_posix.cpp implements it with fork and
// exec, handoff_win32.cpp for Windows builds.
//
// Pure: no system header here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::os {

enum class Delivery { delivered, nothing_there, refused };

// Writes `line` to the instance listening at `address`, after checking that
// it runs as our user. A write that fails counts as nothing there.
Delivery deliver_line(std::string_view address, std::string_view line);

// Something exists at `path` (a link counts, wherever it leads).
bool path_exists(const std::string& path);

// The current folder, or nullopt when it cannot be read.
std::optional<std::string> current_folder();

// Starts the program at `path` as `argv` in a process group of its own, in
// `workdir`, with no standard stream of ours but terminals (and, with
// `new_session`, in a session of its own). False when it could not be
// started, a failed exec included.
bool start_detached(const std::string& path, const std::vector<std::string>& argv, const char* workdir,
                    bool new_session, bool search_path);

// Runs `argv` (looked up on the search path) tied to the launcher: signals
// to the launcher go to its group, and the group ends with the launcher.
// The program's exit code (128 + the signal's number when a signal ended
// it), or 127 when it could not be started.
int run_tied(const std::vector<std::string>& argv);

}  // namespace velmor::os
