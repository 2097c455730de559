#include "webview/detail/json.hh"

#include <cstddef>
#include <optional>

#include "launcher/text.h"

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

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A scanner over the top level of one JSON object. Every step returns false
// on malformed or truncated input.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }
  bool eat(char c) {
    skip_space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // A string with its quotes, as written.
  bool string(std::string_view& out) {
    skip_space();
    std::size_t start = i_;
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    for (++i_; i_ < s_.size(); ++i_) {
      if (s_[i_] == '\\') {
        ++i_;
      } else if (s_[i_] == '"') {
        ++i_;
        out = s_.substr(start, i_ - start);
        return true;
      }
    }
    return false;
  }
  // Any value, as written.
  bool value(std::string_view& out) {
    skip_space();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '"') return string(out);
    std::size_t start = i_;
    if (c == '{' || c == '[') {
      int depth = 0;
      while (i_ < s_.size()) {
        char d = s_[i_];
        if (d == '"') {
          std::string_view skipped;
          if (!string(skipped)) return false;
          continue;
        }
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') --depth;
        ++i_;
        if (depth == 0) {
          out = s_.substr(start, i_ - start);
          return true;
        }
      }
      return false;
    }
    while (i_ < s_.size() && !is_space(s_[i_]) && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']') ++i_;
    if (i_ == start) return false;
    out = s_.substr(start, i_ - start);
    return true;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// The contents of a quoted string with its escapes decoded; nullopt for an
// escape this reader does not take (\u among them).
std::optional<std::string> unescape_string(std::string_view quoted) {
  std::string out;
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    int decoded = velmor::json_simple_escape(body[i]);
    if (decoded < 0) return std::nullopt;
    out.push_back(static_cast<char>(decoded));
  }
  return out;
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
  Scanner sc(text);
  if (!sc.eat('{')) return {};
  if (sc.eat('}')) return {};
  while (true) {
    std::string_view raw_key, raw_value;
    if (!sc.string(raw_key) || !sc.eat(':') || !sc.value(raw_value)) return {};
    auto k = unescape_string(raw_key);
    if (k && *k == key) {
      if (raw_value.front() != '"') return std::string(raw_value);
      return unescape_string(raw_value).value_or(std::string());
    }
    if (sc.eat(',')) continue;
    return {};  // the closing brace, or malformed text: no such member
  }
}

}  // namespace webview::detail
