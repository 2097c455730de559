// Text helpers shared by every subsystem: TAB fields, the wire's backslash
// escapes, JSON string quoting for events, and UTF-8 checks.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// The first `c` in [p, p + n), or null. Made for the short words and fields
// of a command line (ids, targets, TAB fields): eight bytes at a time find
// their end sooner than a call to memchr, which takes over after 48 bytes.
[[gnu::always_inline]] inline const char* find_byte(const char* p, std::size_t n, char c) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const std::uint64_t pattern = ones * static_cast<unsigned char>(c);
  std::size_t i = 0;
  for (; i + 8 <= n && i < 48; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + i, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    v ^= pattern;
    // The lowest flagged byte is the first match (a borrow flags only bytes above one).
    if (std::uint64_t hit = (v - ones) & ~v & highs) return p + i + (std::countr_zero(hit) >> 3);
  }
  return i < n ? static_cast<const char*>(std::memchr(p + i, c, n - i)) : nullptr;
}

// Splits `text` at every TAB byte. Empty fields are kept; `out` is cleared
// first and its capacity reused. The views point into `text`.
void split_fields(std::string_view text, std::vector<std::string_view>& out);

// Field `i` of a split, or the empty text when there are fewer fields.
inline std::string_view field(const std::vector<std::string_view>& fields, std::size_t i) {
  return i < fields.size() ? fields[i] : std::string_view{};
}

// The wire's escapes: \r \t \n become CR, TAB, LF; a backslash before any
// other byte becomes that byte; a trailing lone backslash stays.
// Appends to `out`.
void append_unescaped(std::string_view in, std::string& out);
std::string unescaped(std::string_view in);
// Unescapes the n bytes at `data` in place (the result is never longer) and
// returns the unescaped text.
std::string_view unescape_in_place(char* data, std::size_t n);

// The inverse, for backends writing commands: backslash, CR, TAB and LF
// become \\ \r \t \n, so any text fits on one wire line.
std::string wire_escaped(std::string_view in);

// JSON string escaping. Quote and backslash become \" and \\, the bytes
// below 32 that have a short escape in `rules` become it, every other byte
// below 32 becomes \u00xx (lower case), and every other byte, 127 and
// invalid UTF-8 included, is copied as it is, so UTF-8 passes through.
enum class JsonEscapes : unsigned char {
  launcher,  // events, payloads, origins: short escapes for TAB, LF and CR only
  engine,    // call ids, onReply results, bound names: also \b and \f
};
void append_json_escaped(std::string_view in, std::string& out, JsonEscapes rules, bool quotes = true);

// The two rule sets by name: the quoting of events, payloads and origins,
// and the engine's escaping (with or without the quotes).
void append_json_quoted(std::string_view in, std::string& out);
std::string json_quoted(std::string_view in);
std::string engine_json_escaped(std::string_view in, bool quotes = true);

inline bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, at most
// U+10FFFF).
bool is_valid_utf8(std::string_view s);

// `s` when it is valid UTF-8, else the empty text (the engine's rule for
// scripts and titles).
std::string_view valid_utf8_or_empty(std::string_view s);

// Copies `s` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_replace_invalid(std::string_view s);

// C-style number reading at the start of a text (leading blanks, sign,
// digits; stops at the first other byte; 0 when there is no number).
int parse_int(std::string_view s);
double parse_double(std::string_view s);

// Reads "%d<sep>%d": each number that reads replaces its default.
void parse_two_ints(std::string_view s, char sep, int& a, int& b);

bool starts_with(std::string_view s, std::string_view prefix);

// The first `max` bytes of a command line for a diagnostic, on one line of
// a terminal: CR, TAB and other control bytes as \r \t \xNN, and "..."
// after a line that was cut.
std::string command_head(std::string_view line, std::size_t max = 80);

// Numbers for JSON replies, whatever the process locale (GTK sets it from
// the user's): a decimal integer, and a fixed number of decimals (false,
// nothing appended, when the value does not fit).
void append_int(std::string& out, long long v);
bool append_fixed(std::string& out, double v, int decimals);

}  // namespace velmor
