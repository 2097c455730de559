// COOKIES: the request's fields, the checks a cookie must pass before it is
// stored, and the reply shapes.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/json_writer.h"

namespace velmor {

struct CookieRequest {
  enum class Op { get, set, remove, bad };
  Op op = Op::bad;
  std::string url;                  // get
  std::string name, value, domain, path;
  std::optional<double> expires_ms; // set: milliseconds since 1970
  bool secure = false, http_only = false;
  std::string same_site;            // set: "lax", "strict", "none", else left alone
};

// Splits the text after the request id: the operation as it is, every other
// field wire-unescaped.
CookieRequest parse_cookie_request(std::string_view text);

// A name and value a browser would store: a name without "=" or ";", a
// value without ";", neither with control characters other than TAB, and
// both within the 4096 bytes browsers keep for one cookie. Anything else
// could put further cookies or attributes into the Cookie header. Name,
// value, domain and path must be UTF-8: the store drops other cookies.
bool cookie_storable(const CookieRequest& r);

struct CookieInfo {
  std::string name, value, domain, path;
  std::optional<std::int64_t> expires_ms;  // null: session cookie
  bool secure = false, http_only = false;
  std::string same_site;  // "lax", "strict" or "none"
};

// Milliseconds for an expiry in seconds, cut to an integer; null for a
// negative expiry.
std::optional<std::int64_t> expiry_ms(double seconds);

// {"name":...,"sameSite":...} in the reply's key order.
void write_cookie_json(JsonWriter& w, const CookieInfo& c);
// {"ok":true,"removed":n}
std::string removed_reply(int removed);

inline constexpr std::string_view kNoWebview = R"({"ok":false,"error":"no webview"})";
inline constexpr std::string_view kBadCookiesOp = R"({"ok":false,"error":"bad cookies op"})";
inline constexpr std::string_view kGetCookiesFailed = R"({"ok":false,"error":"GetCookies failed"})";
inline constexpr std::string_view kInvalidCookie = R"({"ok":false,"error":"invalid cookie"})";

}  // namespace velmor
