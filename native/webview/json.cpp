#include "webview/detail/json.hh"

#include <cstddef>
#include <optional>

#include "launcher/json_read.h"

namespace webview::detail {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The short escape letter of a byte, or 0 when it has none.
char short_escape(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 12: return 'f';
    case 13: return 'r';
    default: return 0;
  }
}

std::size_t escaped_size(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += short_escape(c) ? 2 : c < 32 ? 6 : 1;
  return n;
}

}  // namespace

std::string json_escape(std::string_view s, bool add_quotes) {
  std::string out;
  out.reserve(escaped_size(s) + (add_quotes ? 2 : 0));
  if (add_quotes) out.push_back('"');
  std::size_t plain = 0;  // start of the bytes copied as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 32 && c != '"' && c != '\\') continue;
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    if (char e = short_escape(c)) {
      out.push_back('\\');
      out.push_back(e);
    } else {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  if (add_quotes) out.push_back('"');
  return out;
}

std::string json_parse(std::string_view text, std::string_view key) {
  std::optional<velmor::JsonMember> member = velmor::json_member(text, key);
  if (!member) return {};
  return member->string ? std::move(*member->string) : std::string(member->raw);
}

}  // namespace webview::detail
