// Reading the JSON that commands and page calls carry, all through
// nlohmann-json, with the few rules of our own as small adapters:
//
// - Lone surrogates. A page's JSON.stringify writes a string cut inside a
//   surrogate pair (emoji text sliced, say) as the escape "\ud83d"; that is
//   valid JSON text, but the library refuses it. Readers here take such an
//   escape as U+FFFD, and validators accept it.
// - Raw member text. Some members are passed on exactly as the sender wrote
//   them (a page call's "params"), so a member can be read as its text.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor {

// `text` with the \u escape of every lone surrogate inside its strings
// (a high half not followed by a low one, or a low half on its own) turned
// into \ufffd, which is just as long, so offsets into `text` still hold.
// nullopt when there is none.
std::optional<std::string> lone_surrogates_replaced(std::string_view text);

// True when `text` is exactly one JSON value, spacing around allowed.
// (json_validate.cpp: the launcher's own, not in the test backend.)
bool json_accepts(std::string_view text);

// is_valid_utf8 (text.h) at memory speed, for texts as large as a call's
// result can be (json_validate.cpp too).
bool is_valid_utf8_fast(std::string_view text);

// `text` read as one JSON value; nullopt when it is not JSON.
std::optional<nlohmann::json> json_read(std::string_view text);

// One member of a top-level object, as written.
struct JsonMember {
  std::string_view raw;               // the value's text, a view into the object's text
  std::optional<std::string> string;  // the decoded value when it is a string
};

// The first member `key` at the top level of the object `text` (keys of
// nested objects and text inside values never match). The text is read up
// to the end of that value only, so what follows it is not checked; a key
// with an escape matches its decoded form. nullopt when `text` is not an
// object, has no such member or is malformed before its value ends.
std::optional<JsonMember> json_member(std::string_view text, std::string_view key);

// json_member for several keys in one reading, which stops once all are
// found: one entry per key, in the order of `keys`.
std::vector<std::optional<JsonMember>> json_members(std::string_view text, std::span<const std::string_view> keys);

}  // namespace velmor
