/*
 * Holds the decisions and line formats of navigation as plain functions over strings and constant
 * tables, with no state between calls. The signal handlers first sort a URL by its scheme, then
 * put a question to the backend with a NAVQ line and turn the reply into a NavAnswer. Load
 * progress goes out as NAV lines. A failed load takes two steps: its domain and code become a
 * status, and the status becomes a text or nothing.
 */
#include "web/navigation.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "launcher/json_writer.h"
#include "launcher/text.h"
#include "web/share_files.h"

namespace velmor {

namespace {

// Schemes WebKit shows in a window by itself.
constexpr std::array<std::string_view, 8> kShownSchemes = {"http", "https", "file", "about",
                                                          "data", "blob",  "javascript", "view-source"};

// Rows are searched from the top and the first match wins, so a row with code -1 hides later rows
// of its domain.
struct ErrorRow {
  std::string_view domain;
  int code;  // -1: every code of the domain
  int status;
};

// GLib, libsoup and WebKit errors by the web error status they stand for.
constexpr std::array<ErrorRow, 15> kErrorRows = {{
    {"g-tls-error-quark", -1, 1},            // certificate problems
    {"g-io-error-quark", 24, 7},             // timed out
    {"g-io-error-quark", 39, 12},            // connection refused
    {"g-io-error-quark", 37, 6},             // host unreachable
    {"g-io-error-quark", 38, 11},            // network unreachable
    {"g-io-error-quark", 44, 10},            // connection closed / broken pipe
    {"g-io-error-quark", 46, 11},            // network down ("not connected")
    {"g-io-error-quark", 19, 14},            // cancelled
    {"g-resolver-error-quark", 0, 13},       // not found
    {"g-resolver-error-quark", 1, 13},       // temporary failure
    {"soup-session-error-quark", -1, 8},     // parsing, encoding, redirects
    {"WebKitNetworkError", 302, 14},         // cancelled
    {"WebKitPolicyError", 102, 14},          // interrupted by a policy change
    {"WebKitPluginError", 204, 14},          // the load was handed over
    {"soup-http-error-quark", -1, 8},
}};

}  // namespace

bool is_web_url(std::string_view url) { return starts_with(url, "http://") || starts_with(url, "https://"); }

// Text without a colon has no scheme and counts as shown. The scheme is lowered before the exact
// comparison, so "MAILTO:x" is looked up as "mailto" and gives false.
bool browser_shows_scheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == kShareScheme || std::find(kShownSchemes.begin(), kShownSchemes.end(), scheme) != kShownSchemes.end();
}

std::string navq_event(std::string_view token, std::string_view window, std::string_view url, bool external) {
  std::string out = "NAVQ ";
  out.append(token).append(" ").append(window).append("\t").append(url).append("\t");
  // The second tab is written either way, so an external launch ends in an empty field.
  if (!external) out += "main";
  return out;
}

std::optional<std::string> nav_event(std::string_view window, NavKind kind, std::string_view url,
                                     std::string_view error) {
  if (!(url.empty() || url == "about:blank" || starts_with(url, "http://") || starts_with(url, "https://") ||
        starts_with(url, "file://"))) {
    return std::nullopt;
  }
  // Indexed by the value of NavKind, so the names must keep the order of the enum.
  static constexpr std::array<std::string_view, 5> kNames = {"start", "commit", "finish", "fail", "crash"};
  JsonWriter w("NAV ");
  w.object().member("window", window).member("kind", kNames[static_cast<std::size_t>(kind)]).member("url", url);
  if (!error.empty()) w.member("error", error);
  return std::move(w.end()).take();
}

// Any word other than the two tested, even an empty one, allows the navigation.
NavAnswer nav_answer(std::string_view decision) {
  if (decision == "deny") return NavAnswer::deny;
  if (decision == "external") return NavAnswer::external;
  return NavAnswer::allow;
}

// For example, "g-io-error-quark" with code 39 gives 12, which fail_error_text words as "cannot
// connect".
int web_error_status(std::string_view domain, int code) {
  for (const ErrorRow& r : kErrorRows) {
    if (r.domain == domain && (r.code == -1 || r.code == code)) return r.status;
  }
  return 0;
}

std::optional<std::string> fail_error_text(int status, std::string_view engine_message) {
  switch (status) {
    case 0:
      if (!engine_message.empty()) return std::string(engine_message);
      return "web error 0";
    case 1: case 2: case 3: case 4: case 5: return "certificate error";
    case 7: return "timeout";
    case 8: return "invalid server response";
    case 10: return "connection reset";
    case 11: return "internet disconnected";
    case 12: return "cannot connect";
    case 13: return "host name not resolved";
    // No text makes report_failure return false, which leaves the failure to WebKit's own
    // handling.
    case 9: case 14: return std::nullopt;
    // Status 6 from the table also lands here and reads "web error 6".
    default: return "web error " + std::to_string(status);
  }
}

}  // namespace velmor
