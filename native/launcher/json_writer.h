// The one writer of every JSON answer and event the launcher sends: compact
// (no spaces), members in the order they are written, strings quoted by the
// launcher's JSON string quoting (text.h) and numbers written whatever the
// process locale.
//
//   JsonWriter w;
//   w.object().member("ok", true).member("path", path).end();
//   reply(id, std::move(w).take());   // {"ok":true,"path":"..."}
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "launcher/text.h"

namespace velmor {

class JsonWriter {
 public:
  // `head` starts the text, for an event line such as "POPUP ".
  explicit JsonWriter(std::string head = {}) : out_(std::move(head)) {}

  JsonWriter& object() { return open('{', '}'); }
  JsonWriter& array() { return open('[', ']'); }
  // Closes the innermost open object or array.
  JsonWriter& end();
  // A member name; the next value written is its value.
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view s);
  JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(bool b) { return raw(b ? "true" : "false"); }
  JsonWriter& value(std::nullptr_t) { return raw("null"); }
  // Fractions go through fixed(): each answer fixes its own decimals.
  JsonWriter& value(double) = delete;
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonWriter& value(T v) {
    if constexpr (std::is_signed_v<T>)
      return integer(static_cast<long long>(v));
    else
      return unsigned_integer(static_cast<unsigned long long>(v));
  }
  // A string, or null without one.
  template <class T>
  JsonWriter& value(const std::optional<T>& v) {
    return v ? value(*v) : value(nullptr);
  }
  // `v` with a fixed number of decimals; `fallback` (a JSON number) when it
  // does not fit.
  JsonWriter& fixed(double v, int decimals, std::string_view fallback);
  // A value that is JSON already (a nested answer, a page's payload).
  JsonWriter& raw(std::string_view json);

  template <class T>
  JsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }
  JsonWriter& member(std::string_view name, const char* v) { return key(name).value(v); }

  // A value held by nlohmann-json (json or ordered_json), written by these
  // rules: members in the value's own order, strings by our quoting.
  template <class Json>
    requires requires(const Json& j) { j.is_discarded(); j.items(); }
  JsonWriter& json(const Json& j);

  const std::string& text() const { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  JsonWriter& open(char open, char close);
  JsonWriter& integer(long long v);
  JsonWriter& unsigned_integer(unsigned long long v);
  JsonWriter& floating(double v);
  void separate();

  std::string out_;
  std::string closers_;     // the closing bracket of each open container
  bool need_comma_ = false;  // a value was written in the current container
};

// {"ok":false,"error":message}
std::string error_reply(std::string_view message);

template <class Json>
  requires requires(const Json& j) { j.is_discarded(); j.items(); }
JsonWriter& JsonWriter::json(const Json& j) {
  if (j.is_object()) {
    object();
    for (const auto& [name, v] : j.items()) {
      key(name);
      json(v);
    }
    return end();
  }
  if (j.is_array()) {
    array();
    for (const auto& v : j) json(v);
    return end();
  }
  if (j.is_string()) return value(j.template get_ref<const std::string&>());
  if (j.is_boolean()) return value(j.template get<bool>());
  if (j.is_number_unsigned()) return unsigned_integer(j.template get<std::uint64_t>());
  if (j.is_number_integer()) return integer(j.template get<std::int64_t>());
  if (j.is_number_float()) return floating(j.template get<double>());
  return value(nullptr);  // null, and a value that failed to parse
}

}  // namespace velmor
