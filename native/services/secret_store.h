// SECRET: small secrets of the application kept in the desktop's secret
// store. The request is parsed here; the store itself is reached through
// libsecret in secret_store_secret.cpp.
//
// Pure: no GTK, GLib or libsecret here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor {

// A text that is overwritten with zeros before its memory is given back.
// It is made with the capacity it will ever need, so writing into it never
// moves its bytes and leaves no copy behind in freed memory: writers must
// stay within capacity().
class WipedText {
 public:
  explicit WipedText(std::size_t capacity);
  ~WipedText();
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;

  std::string& str() { return s_; }
  std::string_view view() const { return {s_.data(), s_.size()}; }
  const char* c_str() const { return s_.c_str(); }
  std::size_t size() const { return s_.size(); }

 private:
  std::string s_;
};

// Overwrites bytes that held a secret (not optimised away).
void wipe(void* data, std::size_t n);

enum class SecretOp { get, set, del, unknown };

struct SecretRequest {
  SecretOp op = SecretOp::unknown;
  std::string service;
  std::string key;
};

// The largest secret accepted, in bytes: what the other platforms' stores
// allow, so a backend sees the same limit everywhere.
inline constexpr std::size_t kMaxSecretBytes = 2560;

// Splits SECRET's argument text (op TAB service TAB key TAB secret) and
// undoes the wire escapes of the last three fields. The secret goes into
// `secret` (capacity: the argument's length), never into the request.
SecretRequest parse_secret_request(std::string_view arg, WipedText& secret);

// Replies.
std::string secret_too_large(std::size_t bytes);
std::string secret_write_failed(long code);
// {"ok":true,"value":"..."} in wiped memory.
void secret_value_reply(std::string_view value, WipedText& out);
inline std::size_t secret_value_reply_capacity(std::size_t value_bytes) { return 6 * value_bytes + 32; }

// The label the stored item shows in keyring managers: service "/" key.
std::string secret_label(const SecretRequest& r);

}  // namespace velmor
