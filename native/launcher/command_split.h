// The small readers the rows' splits are made of: words, rests and targets
// at a byte of the line, as the table's conventions name them.
//
// Pure. Forced inline: out of line, a view written through a reference half
// by half and read back whole stalls the store forwarding, which cost more
// than the rest of a split.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "launcher/commands.h"
#include "launcher/text.h"

namespace velmor::split {

using sv = std::string_view;
inline constexpr auto npos = sv::npos;

[[gnu::always_inline]] inline std::size_t find_space(sv s, std::size_t from = 0) {
  if (from >= s.size()) return npos;
  const char* p = find_byte(s.data() + from, s.size() - from, ' ');
  return p ? static_cast<std::size_t>(p - s.data()) : npos;
}

// Views handed to a split always point into the record's own writable
// buffer, so they may be unescaped in place.
[[gnu::always_inline]] inline sv unesc(sv v) { return unescape_in_place(const_cast<char*>(v.data()), v.size()); }

// rest(k): the line from byte k on (empty past its end).
[[gnu::always_inline]] inline sv rest(sv line, std::size_t k) { return k < line.size() ? line.substr(k) : sv{}; }

// Word and rest at k. `required`: false when there is no space.
[[gnu::always_inline]] inline bool word_rest(sv line, std::size_t k, bool required, sv& word, sv& tail) {
  sv r = rest(line, k);
  std::size_t sp = find_space(r);
  if (sp == npos) {
    if (required) return false;
    word = r;
    tail = {};
    return true;
  }
  word = r.substr(0, sp);
  tail = r.substr(sp + 1);
  return true;
}

// The word at k: up to the first space or the end of the line.
[[gnu::always_inline]] inline sv word_at(sv line, std::size_t k) {
  sv r = rest(line, k);
  return r.substr(0, find_space(r));
}

// Target at k: for the @ form (byte k-1 is @) the window id runs to the first
// space (required); the space form targets "main". `args` gets the rest.
[[gnu::always_inline]] inline bool target_at(sv line, std::size_t k, sv& target, sv& args, sv space_target = "main") {
  if (k > 0 && k - 1 < line.size() && line[k - 1] == '@') {
    sv r = rest(line, k);
    std::size_t sp = find_space(r);
    if (sp == npos) return false;
    target = r.substr(0, sp);
    args = r.substr(sp + 1);
    return true;
  }
  target = space_target;
  args = rest(line, k);
  return true;
}

// "id a\tb...": the word at `at` into `id` and the TAB fields after it into
// `fields` (the record's, which a split that names them empties again).
// False when there is no space after the id.
[[gnu::always_inline]] inline bool id_then_fields(sv line, std::size_t at, sv& id, std::vector<sv>& fields) {
  sv rest_text;
  if (!word_rest(line, at, true, id, rest_text)) return false;
  split_fields(rest_text, fields);
  return true;
}

// Keeps the first `positional` fields where they are (missing ones empty)
// and, after them, only the non-empty ones; every kept field unescaped.
inline void positional_then_nonempty(std::vector<sv>& f, std::size_t positional) {
  if (f.size() < positional) f.resize(positional);
  std::size_t n = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i >= positional && f[i].empty()) continue;
    f[n++] = unesc(f[i]);
  }
  f.resize(n);
}

// --- what a split read with its defaults (debug diagnostics; commands.cpp) ---

// A decimal integer and nothing else (an optional sign, then digits).
bool is_int_text(sv s);
// A decimal number with an optional fraction and exponent, nothing else.
bool is_number_text(sv s);
// "<a><sep><b>" or "<a>": one or two integers, nothing more.
bool is_int_pair(sv s, char sep);
// "N fields, the last M ignored" when `text` has more than `used` TAB fields.
std::string fields_beyond(sv text, std::size_t used);
// The arguments after the record's target (the @ form) or at `at` (the space form).
sv args_after_target(sv line, std::size_t at, const Command& cmd);

// Word and rest at `at` into two views of an argument struct: the form of
// most commands that answer ("SHELL id arg"). Not `Required`: without a
// space the word is the whole rest.
template <class A, std::string_view A::*Word, std::string_view A::*Rest, bool Required = true>
bool word_and_rest(CommandParser&, sv line, Command& out, std::size_t at) {
  A& a = out.set_args<A>();
  return word_rest(line, at, Required, a.*Word, a.*Rest);
}

// rest(at) into one view of an argument struct.
template <class A, std::string_view A::*Rest>
bool rest_only(CommandParser&, sv line, Command& out, std::size_t at) {
  out.set_args<A>().*Rest = rest(line, at);
  return true;
}

// No arguments.
inline bool nothing(CommandParser&, sv, Command&, std::size_t) { return true; }

// The argument of the commands that are an id alone, or an id before the
// record's fields ("WINCLOSE w1", "DLG d1 kind\t...").
struct IdOnly {
  sv id;
  auto views() { return std::tie(id); }
};

// The arguments of the commands that are a reply id and one request text
// which their family reads further ("SHELL id op\targ").
struct IdRequest {
  sv id;
  sv request;
  auto views() { return std::tie(id, request); }
};

// The row of such a command: the word begins the line, the id follows it.
constexpr CommandRow id_request_row(sv word, Cmd kind, std::uint8_t row, Handler handler) {
  return {word,  RowTest::begins, RowWhen::always, kind, row, static_cast<std::uint8_t>(word.size()),
          &word_and_rest<IdRequest, &IdRequest::id, &IdRequest::request>, RunOn::ui, handler};
}

}  // namespace velmor::split
