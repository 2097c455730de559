/*
 * Forwards the webview's JSON escaping and member lookups to the launcher's own routines. Single
 * and batch lookups turn their results into text through the same helper, so a member reads alike
 * either way.
 */
#include "webview/detail/json.hh"

#include <cstddef>
#include <optional>

#include "launcher/json_read.h"
#include "launcher/text.h"

namespace webview::detail {

// The engine's rules: the launcher's escaper with \b and \f (launcher/text.h).
std::string json_escape(std::string_view s, bool add_quotes) { return velmor::engine_json_escaped(s, add_quotes); }

namespace {

std::string member_text(std::optional<velmor::JsonMember>& member) {
  // A missing member and an empty string member both come out as the empty text. A string member
  // is moved from, so each member is read once.
  if (!member) return {};
  return member->string ? std::move(*member->string) : std::string(member->raw);
}

}  // namespace

std::string json_parse(std::string_view text, std::string_view key) {
  std::optional<velmor::JsonMember> member = velmor::json_member(text, key);
  return member_text(member);
}

std::vector<std::string> json_parse_members(std::string_view text, std::initializer_list<std::string_view> keys) {
  std::vector<std::optional<velmor::JsonMember>> members = velmor::json_members(text, std::span(keys.begin(), keys.size()));
  std::vector<std::string> out;
  out.reserve(members.size());
  for (auto& m : members) out.push_back(member_text(m));
  return out;
}

}  // namespace webview::detail
