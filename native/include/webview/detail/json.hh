// The engine's JSON routines: string escaping for call ids, results and
// bound names, and reading one member of a page message (over the JSON
// library, launcher/json_read.h).
//
// Pure: no GTK, GLib or X11 here. (Events use velmor::json_quoted from
// launcher/text.h instead; it leaves bytes 8 and 12 as \u escapes.)
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace webview::detail {

// Escapes `s` for a JSON string: quote, backslash and the bytes 8, 9, 10,
// 12, 13 as \" \\ \b \t \n \f \r, other bytes below 32 as \u00xx, every
// other byte (UTF-8 included) as it is. `add_quotes` puts the result
// between double quotes.
std::string json_escape(std::string_view s, bool add_quotes = true);

// The member `key` of the top-level JSON object `text`: the raw text of its
// value (objects, arrays, numbers and literals as written), or for a string
// its decoded contents (a lone surrogate as U+FFFD). Empty when the key is
// missing, the text is not an object, or it is not JSON up to the end of
// that value.
std::string json_parse(std::string_view text, std::string_view key);

// json_parse for several keys in one reading of the text (a page message's
// "method", "id" and "params"): one result per key, in the order given.
std::vector<std::string> json_parse_members(std::string_view text, std::initializer_list<std::string_view> keys);

}  // namespace webview::detail
