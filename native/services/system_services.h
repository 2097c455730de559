// SHELL, POWER, SOUND and LOGIN: their argument rules and replies, and the
// rules of BADGE and PROGRESS.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// "op TAB target" of SHELL (target unescaped), "op TAB flag" of POWER,
// "op TAB start path" of LOGIN (path unescaped).
struct OpArg {
  std::string op;
  std::string arg;
};
OpArg split_op(std::string_view text, bool unescape_arg);

// SHELL open: whether the target is a URI (a scheme of two or more
// characters and a colon) rather than a path.
bool has_uri_scheme(std::string_view target);
// Schemes that run script in whatever would open them: never launched.
bool is_script_scheme(std::string_view target);

// The system's error numbers that "cannot open (N)" reports.
enum class OpenError { not_found = 2, access_denied = 5, no_association = 31 };
std::string cannot_open_reply(OpenError e);

inline constexpr std::string_view kOk = R"({"ok":true})";
inline constexpr std::string_view kNotOk = R"({"ok":false})";
inline constexpr std::string_view kNoSuchFile = R"({"ok":false,"error":"no such file"})";
inline constexpr std::string_view kTrashFailed = R"({"ok":false,"error":"trash failed"})";
inline constexpr std::string_view kUnknownOp = R"({"ok":false,"error":"unknown op"})";

// POWER: "on" keeps the system awake, and the display too with flag "1";
// every other op releases.
struct PowerRequest {
  bool system = false;
  bool display = false;
};
PowerRequest power_request(const OpArg& a);

// SOUND: the desktop's event sound for a Windows sound alias, so backends
// written for both name the same sounds; other names are taken as event
// sound names as they are.
std::string event_sound_name(std::string_view alias);

// LOGIN.
enum class LoginOp { get, enable, disable, other };
LoginOp login_op(std::string_view op);
// The start path names the backend runtime itself (a development run), or
// nothing: the login item is not offered.
bool login_unsupported(std::string_view start_path);
// The autostart file's name for the application title: "velmor-", the title
// with '/' as '_' (a file name, never a path), ".desktop".
std::string login_file_name(std::string_view title);
std::string login_status(std::string_view word);  // {"status":"..."}

// BADGE: a count when the text is a decimal integer (docks show counts).
std::optional<long long> badge_count(std::string_view text);
// The text drawn into the badge: itself when at most two UTF-16 units,
// else a bullet.
std::string badge_label(std::string_view text);
// PROGRESS: nullopt hides the bar; else the value clamped to 0..1.
std::optional<double> progress_value(double v);

}  // namespace velmor
