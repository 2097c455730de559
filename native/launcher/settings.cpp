/*
 * Turns the window-host argument list and the environment into one process-wide Settings object,
 * and writes diagnostics to standard error. Apart from two existence checks and one unlimited
 * read, variables pass through env_limited, so an empty or overlong value looks the same as an
 * unset one. The logging switch reads the environment itself and not the Settings fields, so it
 * works before read_environment has run.
 */
#include "settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "env_os.h"
#include "text.h"

namespace velmor {

namespace {

// UTF-16 units of a UTF-8 text: one per code point, two above U+FFFF.
std::size_t utf16_units(std::string_view s) {
  std::size_t n = 0;
  // Continuation bytes (10xxxxxx) add nothing, so each character counts once, at its lead byte. A
  // lead of 0xF0 or more starts a four-byte sequence, which takes a surrogate pair in UTF-16.
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

}  // namespace

std::optional<std::string> env_limited(const char* name, std::size_t max_chars, bool utf16) {
  const std::optional<std::string> v = os::get_env(name);
  if (!v || v->empty()) return std::nullopt;
  std::string_view s(*v);
  std::size_t len = utf16 ? utf16_units(s) : s.size();
  if (len > max_chars) return std::nullopt;
  return std::string(s);
}

bool env_exists(const char* name) { return os::get_env(name).has_value(); }

void Settings::apply_arguments(const std::vector<std::string_view>& args) {
  // The first two fields are overwritten even when their argument is absent; the later ones then
  // keep their defaults.
  page = std::string(args.size() > 1 ? args[1] : "");
  pipe_path = std::string(args.size() > 2 ? args[2] : "");
  if (args.size() > 3) title = std::string(args[3]);
  // "800x600" sets both numbers, while "800" sets the width and leaves the height as it was.
  if (args.size() > 4) parse_two_ints(args[4], 'x', width, height);
  if (args.size() > 5) version = std::string(args[5]);
  local_page = !(starts_with(page, "http://") || starts_with(page, "https://"));
}

void Settings::read_environment() {
  auto dbg = env_limited("VELMOR_DEBUG", 7);
  debug = dbg.has_value();
  open_devtools = dbg && *dbg == "open";
  auto accel = env_limited("VELMOR_BROWSERACCEL", 7);
  // Reading the first byte relies on env_limited never returning an empty string.
  browser_accel = accel && (*accel)[0] == '1';
  no_main_window = env_limited("VELMOR_NO_MAIN_WINDOW", 3).value_or("") == "1";
  auto tr = env_limited("VELMOR_TRANSPARENT", 7);
  transparent = tr && (*tr)[0] == '1';
  transparent_set = env_exists("VELMOR_TRANSPARENT");
  accessory = env_limited("VELMOR_ACTIVATION", 63).value_or("") == "accessory";
  defer_show_env = env_limited("VELMOR_DEFER_SHOW", 7).value_or("") == "1";
  icon_path = env_limited("VELMOR_ICON", 259);
  user_agent = env_limited("VELMOR_UA", 2047);
  if (auto inj = os::get_env("VELMOR_INJECT"); inj && !inj->empty()) inject = std::move(*inj);
  downloads_mode = env_limited("VELMOR_DOWNLOADS", 15).value_or("");
  popups_mode = env_limited("VELMOR_POPUPS", 15).value_or("");
  app_exe = env_limited("VELMOR_APP_EXE", 259, true);
  data_dir = env_limited("VELMOR_WEBVIEW2_DATA", 259, true);
  test_autodlg = env_limited("VELMOR_TEST_AUTODLG", 15);
}

Settings& settings() {
  static Settings s;
  return s;
}

bool debug_log_enabled() {
  // Evaluated on the first call and kept, so later changes to the environment do not switch
  // logging.
  static const bool on = env_limited("VELMOR_DEBUG", 7).has_value() || env_exists("VELMOR_LAUNCHER_DEBUG");
  return on;
}

void debug_log(const char* format, ...) {
  if (!debug_log_enabled()) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
}

void debug_command(std::string_view why, std::string_view line) {
  if (!debug_log_enabled()) return;
  std::string text = "launcher: ";
  text += why;
  text += ": ";
  text += command_head(line);
  text += '\n';
  std::fputs(text.c_str(), stderr);
}

}  // namespace velmor
