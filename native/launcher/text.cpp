/*
 * Converts text between the forms the launcher handles: TAB-separated fields, backslash-escaped
 * wire text, JSON strings, UTF-8 and numbers. The escaping and unescaping routines look for the
 * next special byte or walk byte by byte, copying ordinary bytes unchanged. The JSON wrappers all
 * end in append_json_escaped and differ in the rule set and quotes they pass; the integer readers
 * share read_int, which moves a position forward so that calls can be chained. Nothing here keeps
 * state between calls.
 */
#include "text.h"

#include <charconv>
#include <climits>
#include <cstring>

namespace velmor {

// A text with n TABs gives n + 1 fields: "a\t\tb" gives "a", "" and "b", and an empty text gives
// one empty field.
void split_fields(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  while (true) {
    // After a trailing TAB, start equals the size; the search is skipped and the last field comes
    // out empty.
    const char* tab = start < text.size() ? find_byte(text.data() + start, text.size() - start, '\t') : nullptr;
    if (!tab) {
      out.emplace_back(text.substr(start));
      return;
    }
    std::size_t at = static_cast<std::size_t>(tab - text.data());
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

void append_unescaped(std::string_view in, std::string& out) {
  // Unescaping never lengthens text, so this one reservation covers all the appends below.
  out.reserve(out.size() + in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const void* bs = std::memchr(in.data() + i, '\\', in.size() - i);  // i < size: data is not null
    if (!bs) {
      out.append(in.data() + i, in.size() - i);
      return;
    }
    std::size_t at = static_cast<const char*>(bs) - in.data();
    out.append(in.data() + i, at - i);
    if (at + 1 >= in.size()) {  // a lone trailing backslash stays
      out.push_back('\\');
      return;
    }
    char c = in[at + 1];
    out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
    i = at + 2;
  }
}

std::string_view unescape_in_place(char* data, std::size_t n) {
  if (n == 0) return {};
  char* end = data + n;
  char* bs = static_cast<char*>(std::memchr(data, '\\', n));
  if (!bs) return {data, n};
  // Everything before the first backslash is already in place. From here on the write position
  // never passes the read position, so no unread byte is overwritten.
  char* out = bs;
  const char* in = bs;
  // Invariant: `in` points at a backslash; copy whole runs between them.
  while (true) {
    if (in + 1 == end) {  // a lone trailing backslash stays
      *out++ = '\\';
      break;
    }
    char c = in[1];
    *out++ = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    in += 2;
    // An escape may end the text, leaving in equal to end; the run to copy is then empty and the
    // loop stops.
    const char* next = in < end ? static_cast<const char*>(std::memchr(in, '\\', end - in)) : nullptr;
    const char* stop = next ? next : end;
    // Source and target can overlap, since they are only as far apart as the number of backslashes
    // removed so far; memcpy would not be allowed here.
    std::memmove(out, in, stop - in);
    out += stop - in;
    if (!next) break;
    in = next;
  }
  return {data, static_cast<std::size_t>(out - data)};
}

std::string unescaped(std::string_view in) {
  std::string out;
  append_unescaped(in, out);
  return out;
}

std::string wire_escaped(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 8);
  for (char c : in) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

namespace {

// The short escape letter of a byte below 32 (or of the quote and the
// backslash) under `rules`, or 0 when it is written as \u00xx.
char short_escape(unsigned char c, JsonEscapes rules) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\t': return 't';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\b': return rules == JsonEscapes::engine ? 'b' : 0;
    case '\f': return rules == JsonEscapes::engine ? 'f' : 0;
    default: return 0;
  }
}

std::size_t escaped_size(std::string_view in, JsonEscapes rules) {
  std::size_t n = 0;
  for (unsigned char c : in) n += c >= 32 && c != '"' && c != '\\' ? 1 : short_escape(c, rules) ? 2 : 6;
  return n;
}

}  // namespace

void append_json_escaped(std::string_view in, std::string& out, JsonEscapes rules, bool quotes) {
  static constexpr char hex[] = "0123456789abcdef";
  out.reserve(out.size() + escaped_size(in, rules) + (quotes ? 2 : 0));
  if (quotes) out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < in.size(); ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c >= 32 && c != '"' && c != '\\') continue;
    // Flushes the plain bytes before this one, then starts the next run just after it.
    out.append(in.data() + run, i - run);
    run = i + 1;
    if (char e = short_escape(c, rules)) {
      out.push_back('\\');
      out.push_back(e);
    } else {
      out += "\\u00";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  out.append(in.data() + run, in.size() - run);
  if (quotes) out.push_back('"');
}

void append_json_quoted(std::string_view in, std::string& out) { append_json_escaped(in, out, JsonEscapes::launcher); }

std::string json_quoted(std::string_view in) {
  std::string out;
  append_json_quoted(in, out);
  return out;
}

std::string engine_json_escaped(std::string_view in, bool quotes) {
  std::string out;
  append_json_escaped(in, out, JsonEscapes::engine, quotes);
  return out;
}

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int len;
    // Only the second byte ever has a narrower range; later ones just need the 10xxxxxx form.
    // After E0 or F0 a smaller second byte would be an overlong form, and after F4 a larger one
    // would pass U+10FFFF. Leads C0 and C1 can only start overlong forms and are refused below.
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // Must come before the reads of p[1] and beyond, as a sequence cut off by the end of the text
    // is invalid.
    if (end - p < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int k = 2; k < len; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    p += len;
  }
  return true;
}

std::string_view valid_utf8_or_empty(std::string_view s) {
  return is_valid_utf8(s) ? s : std::string_view{};
}

std::string utf8_replace_invalid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // Find the longest valid prefix of the sequence starting at i.
    std::size_t len = 1;
    auto c = static_cast<unsigned char>(s[i]);
    // The length is only a guess from the lead byte. A stray continuation byte gets 2 and then
    // fails the validity check.
    if (c >= 0x80) len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (c < 0x80) {
      out.push_back(s[i++]);
    } else if (i + len <= s.size() && is_valid_utf8(s.substr(i, len))) {
      out.append(s, i, len);
      i += len;
    } else {
      // Moving on by a single byte lets a valid character right after the damage survive: E2 82 41
      // gives two replacements and then "A".
      out += "\xEF\xBF\xBD";  // one replacement per bad byte
      ++i;
    }
  }
  return out;
}

namespace {

std::size_t skip_blanks(std::string_view s, std::size_t i = 0) {
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  return i;
}

// Reads an integer at i; returns false when there are no digits.
bool read_int(std::string_view s, std::size_t& i, int& value) {
  // Blanks stay skipped even when no number follows, but value is written only on success, which
  // is how callers keep their defaults.
  i = skip_blanks(s, i);
  bool neg = false;
  std::size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
  if (j >= s.size() || s[j] < '0' || s[j] > '9') return false;
  long long v = 0;
  for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
    // Once v is above INT_MAX it stops growing, so it cannot overflow, yet the remaining digits
    // are still consumed. 99999999999 therefore reads as INT_MAX, with i after the last digit.
    if (v <= INT_MAX) v = v * 10 + (s[j] - '0');
  }
  if (neg) v = -v;
  value = static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
  i = j;
  return true;
}

}  // namespace

int parse_int(std::string_view s) {
  std::size_t i = 0;
  int v = 0;
  return read_int(s, i, v) ? v : 0;
}

double parse_double(std::string_view s) {
  std::size_t i = skip_blanks(s);
  // std::from_chars does not accept a leading plus sign, so it is stepped over here.
  if (i < s.size() && s[i] == '+') ++i;
  double v = 0;
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  // A value out of range for double gives 0.0, just as a missing number does.
  return r.ec == std::errc{} ? v : 0.0;
}

void parse_two_ints(std::string_view s, char sep, int& a, int& b) {
  std::size_t i = 0;
  if (!read_int(s, i, a)) return;
  // read_int skips blanks itself, so a space separator needs no matching and may be repeated. Any
  // other separator must directly follow the first number.
  if (sep == ' ') {
    read_int(s, i, b);
    return;
  }
  if (i < s.size() && s[i] == sep) {
    ++i;
    read_int(s, i, b);
  }
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void append_int(std::string& out, long long v) {
  // The longest value, the lowest long long, takes 20 characters with its sign, so the conversion
  // cannot run out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

bool append_fixed(std::string& out, double v, int decimals) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  // Fixed notation writes out every digit, so a value such as 1e100 does not fit in 64 bytes; out
  // is left untouched.
  if (ec != std::errc{}) return false;
  out.append(buf, end);
  return true;
}

std::string command_head(std::string_view line, std::size_t max) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // max counts input bytes; the result can be longer, since one control byte becomes up to four
  // characters, as LF becomes \x0a. Bytes from 128 up are copied unchanged.
  for (unsigned char c : line.substr(0, max)) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 32 || c == 127) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (line.size() > max) out += "...";
  return out;
}

}  // namespace velmor
