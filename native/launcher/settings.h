// Start-up settings: the command line and every environment variable the
// launcher reads, in one place. Written once during start-up (before the
// backend's commands are read) and read by every subsystem afterwards.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// Reads an environment variable whose value counts only when it has between
// 1 and `max_chars` characters (the rest counts as not set). `utf16` counts
// UTF-16 units instead of bytes, for the path variables.
std::optional<std::string> env_limited(const char* name, std::size_t max_chars, bool utf16 = false);

// True when the variable exists, whatever its value.
bool env_exists(const char* name);

struct Settings {
  // Command line.
  std::string page;
  std::string pipe_path;
  std::string title = "velmor";
  int width = 960;
  int height = 640;
  std::string version = "0.0.0";
  bool local_page = true;  // page address is not http:// or https://

  // Environment.
  bool debug = false;           // VELMOR_DEBUG: developer tools on
  bool open_devtools = false;   // VELMOR_DEBUG=open
  bool browser_accel = false;   // VELMOR_BROWSERACCEL begins with 1
  bool no_main_window = false;  // VELMOR_NO_MAIN_WINDOW=1
  bool transparent = false;     // VELMOR_TRANSPARENT begins with 1
  bool transparent_set = false; // VELMOR_TRANSPARENT exists at all
  bool accessory = false;       // VELMOR_ACTIVATION=accessory
  bool defer_show_env = false;  // VELMOR_DEFER_SHOW=1
  std::optional<std::string> icon_path;     // VELMOR_ICON
  std::optional<std::string> user_agent;    // VELMOR_UA
  std::optional<std::string> inject;        // VELMOR_INJECT (no length limit)
  std::string downloads_mode;               // VELMOR_DOWNLOADS
  std::string popups_mode;                  // VELMOR_POPUPS
  std::optional<std::string> app_exe;       // VELMOR_APP_EXE
  std::optional<std::string> data_dir;      // VELMOR_WEBVIEW2_DATA
  std::optional<std::string> test_autodlg;  // VELMOR_TEST_AUTODLG

  // Changed at run time, UI thread only: the main window started hidden
  // under VELMOR_DEFER_SHOW and has not been shown yet.
  bool deferred_show = false;

  // Fills the command-line fields from a window-host argument list
  // (argument 0 is the launcher itself; at least three arguments).
  void apply_arguments(const std::vector<std::string_view>& args);
  // Fills the environment fields.
  void read_environment();
};

// The process-wide settings.
Settings& settings();

// Diagnostics go to standard error: VELMOR_DEBUG is set (1 to 7
// characters, as for the developer tools), or VELMOR_LAUNCHER_DEBUG exists
// (any value; the older name).
bool debug_log_enabled();
// printf-style diagnostic line, printed only when debug logging is on.
void debug_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The diagnostic of a command the launcher ignores or cannot carry out, one
// line: "launcher: <why>: <the command's first 80 bytes>". Only when debug
// logging is on; the backend is never told.
void debug_command(std::string_view why, std::string_view line);

}  // namespace velmor
