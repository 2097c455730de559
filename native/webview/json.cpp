#include "webview/detail/json.hh"

#include <cstddef>
#include <optional>

#include "launcher/json_read.h"
#include "launcher/text.h"

namespace webview::detail {

// The engine's rules: the launcher's escaper with \b and \f (launcher/text.h).
std::string json_escape(std::string_view s, bool add_quotes) { return velmor::engine_json_escaped(s, add_quotes); }

std::string json_parse(std::string_view text, std::string_view key) {
  std::optional<velmor::JsonMember> member = velmor::json_member(text, key);
  if (!member) return {};
  return member->string ? std::move(*member->string) : std::string(member->raw);
}

}  // namespace webview::detail
