// A small JSON value for backends written on velmor::peer: parse the
// payloads of CALL events and build the answers. Not a general-purpose
// library: numbers are doubles, objects keep insertion order.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmor::peer {

class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;

  Json() = default;  // null
  Json(std::nullptr_t) {}
  Json(bool b) : v_(b) {}
  Json(int n) : v_(static_cast<double>(n)) {}
  Json(long n) : v_(static_cast<double>(n)) {}
  Json(long long n) : v_(static_cast<double>(n)) {}
  Json(unsigned n) : v_(static_cast<double>(n)) {}
  Json(unsigned long n) : v_(static_cast<double>(n)) {}
  Json(double d) : v_(d) {}
  Json(const char* s) : v_(std::string(s)) {}
  Json(std::string s) : v_(std::move(s)) {}
  Json(std::string_view s) : v_(std::string(s)) {}
  Json(Array a) : v_(std::move(a)) {}
  Json(Object o) : v_(std::move(o)) {}

  static Json array() { return Json(Array{}); }
  static Json object() { return Json(Object{}); }

  // nullopt when `text` is not one complete JSON value.
  static std::optional<Json> parse(std::string_view text);
  // Compact text, no spaces.
  std::string dump() const;

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_number() const { return std::holds_alternative<double>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  bool is_object() const { return std::holds_alternative<Object>(v_); }

  // Typed reads with a fallback when the value has another type.
  bool as_bool(bool fallback = false) const;
  double as_number(double fallback = 0) const;
  std::string as_string(std::string fallback = {}) const;
  const Array& as_array() const;
  const Object& as_object() const;

  // Object member or array element; a null value when missing.
  const Json& operator[](std::string_view key) const;
  const Json& operator[](std::size_t index) const;
  bool contains(std::string_view key) const;
  std::size_t size() const;

  // Builders: set (or replace) a member, append an element.
  Json& set(std::string key, Json value);
  Json& push(Json value);

 private:
  std::variant<std::monostate, bool, double, std::string, Array, Object> v_;
};

// The JSON string literal of `s` (quotes included).
std::string json_string(std::string_view s);

// A CALL event's parameters: the page's call payload {method, params} (the
// first element) and the calling page's origin (the last element; "null"
// when there is no second element). nullopt when `params` is not that shape.
struct PageCall {
  std::string method;
  Json params;
  std::string origin;
};
std::optional<PageCall> parse_page_call(std::string_view call_params);

}  // namespace velmor::peer
