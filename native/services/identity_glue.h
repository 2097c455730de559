// The identity's glue: the process's class and the desktop file on disk.
// UI thread.
#pragma once

#include <string>

namespace velmor {

// "velmor." and the title's short name (see identity.h), fixed at start-up.
const std::string& application_id();

// At start-up, before any window: the windows' class becomes the
// application id; with VELMOR_APP_EXE set the desktop file is kept too.
void apply_process_identity();

// Keeps $XDG_DATA_HOME/applications/<id>.desktop, pointing at
// VELMOR_APP_EXE or else at the launcher, written only when its content
// differs from what is there.
void ensure_desktop_file();

// The desktop file's text for `exec` (the application's or autostart's).
std::string application_desktop_text(bool autostart, const std::string& exec);

// Writes `text` to `path` (creating its folder) unless it holds it already.
bool write_if_changed(const std::string& path, const std::string& text);

}  // namespace velmor
