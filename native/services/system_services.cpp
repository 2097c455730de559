/*
 * Turns the text arguments of desktop commands into small values and builds some of their replies.
 * The functions keep no state between calls, so a result depends on the arguments alone. A line
 * with an operation goes through split_op first, and its two parts then feed the stricter checks;
 * badge and progress values come straight from the taskbar handlers.
 */
#include "services/system_services.h"

#include <cctype>
#include <cmath>

#include "launcher/json_writer.h"
#include "launcher/text.h"

namespace velmor {

// Without a tab the whole text is the op. A second tab ends the argument: "open", tab, "a", tab,
// "b" gives "open" and "a". The cut comes before unescaping, so only literal tabs separate.
OpArg split_op(std::string_view text, bool unescape_arg) {
  std::size_t tab = text.find('\t');
  if (tab == std::string_view::npos) return {std::string(text), {}};
  std::string_view arg = text.substr(tab + 1);
  arg = arg.substr(0, arg.find('\t'));
  return {std::string(text.substr(0, tab)), unescape_arg ? unescaped(arg) : std::string(arg)};
}

// A colon at index 1 is a drive letter, so "C:\x" counts as a path.
bool has_uri_scheme(std::string_view t) {
  std::size_t colon = t.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(t[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    auto c = static_cast<unsigned char>(t[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool is_script_scheme(std::string_view t) {
  if (!has_uri_scheme(t)) return false;
  std::string scheme;
  for (char c : t.substr(0, t.find(':'))) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "javascript" || scheme == "vbscript";
}

std::string cannot_open_reply(OpenError e) {
  return error_reply("cannot open (" + std::to_string(static_cast<int>(e)) + ")");
}

PowerRequest power_request(const OpArg& a) {
  if (a.op != "on") return {};
  return {true, a.arg == "1"};
}

std::string event_sound_name(std::string_view alias) {
  struct Row {
    std::string_view alias, event;
  };
  static constexpr Row kRows[] = {
      {"SystemAsterisk", "dialog-information"}, {"SystemExclamation", "dialog-warning"},
      {"SystemHand", "dialog-error"},           {"SystemQuestion", "dialog-question"},
      {"SystemDefault", "bell"},                {".Default", "bell"},
      {"SystemNotification", "message-new-instant"}, {"SystemStart", "desktop-login"},
      {"SystemExit", "desktop-logout"},
  };
  for (const Row& r : kRows) {
    if (r.alias == alias) return std::string(r.event);
  }
  return std::string(alias);
}

// The flag is part of the op, after a space rather than a tab, so the whole word must match.
LoginOp login_op(std::string_view op) {
  if (op == "get") return LoginOp::get;
  if (op == "set 1") return LoginOp::enable;
  if (op == "set 0") return LoginOp::disable;
  return LoginOp::other;
}

bool login_unsupported(std::string_view path) {
  if (path.empty()) return true;
  std::size_t cut = path.find_last_of("/\\");
  std::string name;
  for (char c : path.substr(cut == std::string_view::npos ? 0 : cut + 1))
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "vlm.exe" || name == "vlm";
}

// The title "a/b" becomes "velmor-a_b.desktop".
std::string login_file_name(std::string_view title) {
  std::string name = "velmor-";
  for (char c : title) name += c == '/' ? '_' : c;
  return name + ".desktop";
}

std::string login_status(std::string_view word) {
  JsonWriter w;
  w.object().member("status", word);
  return std::move(w.end()).take();
}

// Eighteen digits stay below the long long limit of about 9.2e18, so the sum cannot overflow.
// Signs and spaces give nullopt.
std::optional<long long> badge_count(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Lengths come from the UTF-8 lead byte, so the text should be valid UTF-8. A four-byte character
// counts as two units: one emoji is kept, "123" becomes the bullet.
std::string badge_label(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units > 2 ? std::string("\xE2\x80\xA2") : std::string(text);
}

std::optional<double> progress_value(double v) {
  // Written as a negation so that NaN is rejected along with negative numbers.
  if (!(v >= 0)) return std::nullopt;
  // Thousandths, truncated: 0.9999 shows as 0.999.
  return std::floor((v > 1 ? 1.0 : v) * 1000) / 1000;
}

}  // namespace velmor
