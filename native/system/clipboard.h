// The clipboard: what CLIPWRITE puts there, the snapshot the clipboard
// query answers, the change count and the watch that reports CLIPCHANGE.
//
// Pure: no GTK, GLib or X11 here. The clipboard itself is reached in
// clipboard_gtk.cpp (declared at the end).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// The image field's encoded text: a data URL's payload (everything after
// its first comma; nothing without one), else the field itself.
std::string_view image_payload(std::string_view field);

// File lists as the desktop's file managers exchange them: text/uri-list
// (CRLF after each URI) and x-special/gnome-copied-files ("copy", then one
// URI a line).
std::string uri_list_text(const std::vector<std::string>& uris);
std::string gnome_copied_files_text(const std::vector<std::string>& uris);
// The URIs of either form (comments, blank lines and the action line left
// out).
std::vector<std::string> uris_of_uri_list(std::string_view text);
std::vector<std::string> uris_of_gnome_copied_files(std::string_view text);

// What a read of the clipboard found.
struct ClipSnapshot {
  std::uint32_t count = 0;
  bool files = false;                 // a file list was there (even an empty one)
  std::vector<std::string> paths;
  std::optional<std::string> image;   // the snapshot PNG's path
  int image_width = 0, image_height = 0;
  std::optional<std::string> text;
  std::optional<std::string> html;
};
// The kind is "files", else "image", else "text", else "empty".
std::string snapshot_json(const ClipSnapshot& s);
// The answer when the clipboard could not be read at all.
std::string unreadable_snapshot_json(std::uint32_t count);
std::string count_json(std::uint32_t count);

// "<tmp>/velmor-clip-<pid>-<count>.png"
std::string snapshot_image_name(std::string_view tmp_dir, long pid, std::uint32_t count);

// "CLIPCHANGE <count> <1 when it is the launcher's own write, else 0>"
std::string clipchange_line(std::uint32_t count, std::uint32_t own_count);

// --- glue (clipboard_gtk.cpp) ---

// Connects CLIPWRITE and CLIPWATCH and starts counting clipboard changes.
// Start-up, once the display is open.
void register_clipboard_commands();
// The clipboard query's answer and clipboard:count's. UI thread.
std::string clipboard_json();
std::string clipboard_count_json();
// Removes the snapshot PNG (at exit).
void remove_clipboard_snapshot();

}  // namespace velmor
