/*
 * Splits a SECRET argument into operation, service, key and secret, and builds the JSON replies.
 * The secret goes into a WipedText that the caller sizes beforehand, since growing it would leave
 * a copy in freed memory.
 */
#include "services/secret_store.h"

#include <vector>

#include "launcher/json_writer.h"
#include "launcher/text.h"

namespace velmor {

WipedText::WipedText(std::size_t capacity) { s_.reserve(capacity); }

// Covers the capacity rather than the size, so bytes past a shortened end are zeroed too.
WipedText::~WipedText() { wipe(s_.data(), s_.capacity()); }

SecretRequest parse_secret_request(std::string_view arg, WipedText& secret) {
  std::vector<std::string_view> f;
  split_fields(arg, f);
  SecretRequest r;
  static constexpr std::pair<std::string_view, SecretOp> kOps[] = {
      {"get", SecretOp::get}, {"set", SecretOp::set}, {"del", SecretOp::del}};
  for (auto [name, op] : kOps) {
    // With no match op stays unknown, which the handler answers with an error.
    if (field(f, 0) == name) r.op = op;
  }
  r.service = unescaped(field(f, 1));
  r.key = unescaped(field(f, 2));
  append_unescaped(field(f, 3), secret.str());  // never longer than its input
  return r;
}

std::string secret_too_large(std::size_t bytes) {
  std::string msg = "secret too large: " + std::to_string(bytes) + " bytes (Windows Credential Manager allows 2560)";
  return error_reply(msg);
}

std::string secret_write_failed(long code) { return error_reply("credential write failed (" + std::to_string(code) + ")"); }

void secret_value_reply(std::string_view value, WipedText& out) {
  // Within the capacity: quoting makes at most six bytes of one.
  out.str() += R"({"ok":true,"value":)";
  // The braces, names and quotes around the value take 22 bytes, within the 32 that
  // secret_value_reply_capacity adds.
  append_json_quoted(value, out.str());
  out.str() += '}';
}

std::string secret_label(const SecretRequest& r) { return r.service + "/" + r.key; }

}  // namespace velmor
