/*
 * Builds JSON text by appending to one string, with a single flag deciding where commas go.
 * Values, keys and opening brackets pass through separate() first, while a stack of closers lets
 * end() finish the innermost container. Callers must supply keys and values in a valid order.
 */
#include "launcher/json_writer.h"

#include <charconv>
#include <cmath>

namespace velmor {

void JsonWriter::separate() {
  if (need_comma_) out_.push_back(',');
  // After a key the flag is false, so its value gets no comma but leaves one due for the next key:
  // "a":1,"b".
  need_comma_ = true;
}

JsonWriter& JsonWriter::open(char open, char close) {
  separate();
  out_.push_back(open);
  closers_.push_back(close);
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end() {
  if (closers_.empty()) return *this;
  out_.push_back(closers_.back());
  closers_.pop_back();
  // The closed container, even an empty one, is itself an element of its parent.
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_json_quoted(name, out_);
  out_.push_back(':');
  need_comma_ = false;  // the value follows the colon
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
  separate();
  append_json_quoted(s, out_);
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  // Copied unescaped, so it must be one complete JSON value.
  out_ += json;
  return *this;
}

JsonWriter& JsonWriter::integer(long long v) {
  separate();
  append_int(out_, v);
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(unsigned long long v) {
  separate();
  // The largest 64-bit value has 20 digits, so the conversion fits.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::fixed(double v, int decimals, std::string_view fallback) {
  separate();
  if (!append_fixed(out_, v, decimals)) out_ += fallback;
  return *this;
}

JsonWriter& JsonWriter::floating(double v) {
  separate();
  // JSON has no NaN or infinity.
  if (!std::isfinite(v)) {
    out_ += "null";
    return *this;
  }
  // The shortest round-trip form of a double needs at most 24 characters.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, end);
  return *this;
}

std::string error_reply(std::string_view message) {
  JsonWriter w;
  w.object().member("ok", false).member("error", message);
  return std::move(w.end()).take();
}

}  // namespace velmor
