// The hot-path checks of json_read.h: page-call parameters and results are
// checked on every call, so they go through simdjson, which validates JSON
// and UTF-8 at memory speed.
// What it refuses (a lone surrogate, nesting deeper than it allows, a number
// out of range) is checked again by the JSON library, so both accept
// exactly the same texts. A build without simdjson (the Windows check
// build) has the JSON library alone.
#include "launcher/json_read.h"

#include "launcher/text.h"

#ifdef VELMOR_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace velmor {

namespace {

#ifdef VELMOR_HAVE_SIMDJSON
bool simdjson_accepts(std::string_view text) {
  // The parser's buffers are kept for the next call, unless a large text
  // made them large.
  constexpr std::size_t kKeptCapacity = std::size_t(1) << 20;
  thread_local simdjson::dom::parser parser;
  bool ok = parser.parse(text.data(), text.size()).error() == simdjson::SUCCESS;
  if (parser.capacity() > kKeptCapacity) parser = simdjson::dom::parser();
  return ok;
}
#endif

}  // namespace

bool json_accepts(std::string_view text) {
#ifdef VELMOR_HAVE_SIMDJSON
  if (simdjson_accepts(text)) return true;
#endif
  if (nlohmann::json::accept(text.begin(), text.end())) return true;
  std::optional<std::string> plain = lone_surrogates_replaced(text);
  return plain && nlohmann::json::accept(*plain);
}

bool is_valid_utf8_fast(std::string_view text) {
#ifdef VELMOR_HAVE_SIMDJSON
  return simdjson::validate_utf8(text.data(), text.size());
#else
  return is_valid_utf8(text);
#endif
}

}  // namespace velmor
