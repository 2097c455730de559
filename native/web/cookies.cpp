/*
 * Parses a COOKIES request, judges whether its cookie can be stored, and writes the JSON of the
 * replies. Parsing refuses only an unknown operation, which stays Op::bad, so cookie_storable is a
 * separate step to take before storing. No state is kept between calls.
 */
#include "web/cookies.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "launcher/text.h"

namespace velmor {

namespace {

constexpr std::size_t kMaxCookieBytes = 4096;

// TAB is the one control character browsers keep inside a cookie.
bool has_control(std::string_view s) {
  // Unsigned, because as signed chars the UTF-8 bytes from 128 up would be negative and pass for
  // control characters.
  for (unsigned char c : s) {
    if ((c < 32 && c != '\t') || c == 127) return true;
  }
  return false;
}

}  // namespace

CookieRequest parse_cookie_request(std::string_view text) {
  std::vector<std::string_view> f;
  split_fields(text, f);
  CookieRequest r;
  std::string_view op = field(f, 0);
  // Unescaping comes after the split, so a separator that was escaped inside a value does not
  // shift the later fields.
  auto arg = [&](std::size_t i) { return unescaped(field(f, i)); };
  if (op == "get") {
    r.op = CookieRequest::Op::get;
    r.url = arg(1);
  } else if (op == "set") {
    r.op = CookieRequest::Op::set;
    r.name = arg(1);
    r.value = arg(2);
    r.domain = arg(3);
    r.path = arg(4);
    // An empty field leaves the expiry unset, which makes a session cookie.
    if (std::string e = arg(5); !e.empty()) r.expires_ms = std::strtod(e.c_str(), nullptr);
    r.secure = arg(6) == "1";
    r.http_only = arg(7) == "1";
    r.same_site = arg(8);
  } else if (op == "delete") {
    r.op = CookieRequest::Op::remove;
    r.name = arg(1);
    r.domain = arg(2);
    r.path = arg(3);
  }
  return r;
}

bool cookie_storable(const CookieRequest& r) {
  // The limit is on bytes, name and value together: a name of 96 leaves 4000 for the value.
  if (r.name.empty() || r.name.size() + r.value.size() > kMaxCookieBytes) return false;
  // The store takes only UTF-8 and silently drops anything else.
  for (const std::string* s : {&r.name, &r.value, &r.domain, &r.path}) {
    if (!is_valid_utf8(*s)) return false;
  }
  if (r.name.find_first_of("=;") != std::string::npos || has_control(r.name)) return false;
  if (r.value.find(';') != std::string::npos || has_control(r.value)) return false;
  return !has_control(r.domain) && !has_control(r.path) && r.domain.find(';') == std::string::npos &&
         r.path.find(';') == std::string::npos;
}

std::optional<std::int64_t> expiry_ms(double seconds) {
  // Written as a negated test so that NaN gives null too; 1.2345 seconds become 1234.
  if (!(seconds >= 0)) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(seconds * 1000.0));
}

void write_cookie_json(JsonWriter& w, const CookieInfo& c) {
  w.object().member("name", c.name).member("value", c.value).member("domain", c.domain).member("path", c.path);
  w.member("expires", c.expires_ms).member("secure", c.secure).member("httpOnly", c.http_only);
  w.member("sameSite", c.same_site == "lax" || c.same_site == "strict" ? std::string_view(c.same_site) : "none");
  w.end();
}

std::string removed_reply(int removed) {
  JsonWriter w;
  w.object().member("ok", true).member("removed", removed);
  return std::move(w.end()).take();
}

}  // namespace velmor
