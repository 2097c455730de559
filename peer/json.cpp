/*
 * Turns JSON text into Json values and back, and unpacks the parameters of a CALL. Parsing feeds
 * the events of nlohmann's parser to a Builder, which keeps a stack of open containers and puts
 * each finished one into its parent. Writing walks the value recursively and appends to one
 * string. Typed reads do not fail: a wrong type gives the fallback, and a missing member or index
 * gives a shared null. The builder methods, in contrast, change the value's type when it does not
 * fit.
 */
#include "velmor/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "launcher/json_read.h"
#include "launcher/text.h"

namespace velmor::peer {

namespace {

// Lookups return references, so a miss needs an object that outlives the call; this one lasts as
// long as the process.
const Json& null_value() {
  static const Json n;
  return n;
}

// Builds a Json from the JSON library's events. Nesting is limited, since
// a value is freed recursively.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  static constexpr std::size_t kMaxDepth = 256;

  std::optional<Json> root;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool b) override { return put(Json(b)); }
  // Integers above 2^53 can lose their last digits here: 9007199254740993 becomes
  // 9007199254740992.
  bool number_integer(number_integer_t n) override { return put(Json(static_cast<double>(n))); }
  bool number_unsigned(number_unsigned_t n) override { return put(Json(static_cast<double>(n))); }
  bool number_float(number_float_t d, const string_t&) override { return put(Json(d)); }
  bool string(string_t& s) override { return put(Json(std::move(s))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  // The name arrives before its value, so it waits in the innermost object's slot until put()
  // takes it.
  bool key(string_t& k) override {
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Stores a finished value: as the root when nothing is open, else in the innermost container. A
  // repeated member name goes through set(), so the last value wins but keeps the first one's
  // place.
  bool put(Json v) {
    if (open_.empty()) {
      root = std::move(v);
    } else if (open_.back().is_array()) {
      open_.back().push(std::move(v));
    } else {
      open_.back().set(std::move(keys_.back()), std::move(v));
    }
    return true;
  }
  bool open(Json container) {
    if (open_.size() > kMaxDepth) return false;
    open_.push_back(std::move(container));
    // Arrays get a slot too, though they never use it, so that both stacks stay the same height.
    keys_.emplace_back();
    return true;
  }
  bool close() {
    // The container must leave both stacks before put() runs; only then are the parent and the
    // parent's pending name on top.
    Json done = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    return put(std::move(done));
  }

  std::vector<Json> open_;         // the arrays and objects being filled, outermost first
  std::vector<std::string> keys_;  // the pending member name of each
};

std::optional<Json> build(std::string_view text) {
  Builder b;
  // The parser also rejects text left over after the first value. A false return from a Builder
  // method, as for too deep nesting, ends the parse the same way.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &b) || !b.root) return std::nullopt;
  return std::move(b.root);
}

void dump_to(const Json& j, std::string& out);

}  // namespace

std::string json_string(std::string_view s) { return velmor::json_quoted(s); }

namespace {

void dump_to(const Json& j, std::string& out) {
  if (j.is_null()) {
    out += "null";
  } else if (j.is_bool()) {
    out += j.as_bool() ? "true" : "false";
  } else if (j.is_number()) {
    double d = j.as_number();
    // JSON has no spelling for NaN or infinity.
    if (!std::isfinite(d)) {
      out += "null";
    } else if (d == std::floor(d) && std::fabs(d) < 1e15) {
      // Whole numbers are written without a fraction or exponent: 3.0 gives 3. The 1e15 limit
      // keeps the cast within long long; 1e15 itself takes the other branch and gives 1e+15.
      out += std::to_string(static_cast<long long>(d));
    } else {
      char buf[32];  // shortest text that reads back as the same double
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      out.append(buf, r.ptr);
    }
  } else if (j.is_string()) {
    out += json_string(j.as_string());
  } else if (j.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : j.as_array()) {
      if (!first) out += ',';
      first = false;
      dump_to(e, out);
    }
    out += ']';
  } else {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : j.as_object()) {
      if (!first) out += ',';
      first = false;
      out += json_string(k);
      out += ':';
      dump_to(v, out);
    }
    out += '}';
  }
}

}  // namespace

std::optional<Json> Json::parse(std::string_view text) {
  if (auto j = build(text)) return j;
  // A lone surrogate, as a page writes a string cut inside a pair, reads
  // as U+FFFD.
  std::optional<std::string> plain = velmor::lone_surrogates_replaced(text);
  return plain ? build(*plain) : std::nullopt;
}

std::string Json::dump() const {
  std::string out;
  dump_to(*this, out);
  return out;
}

bool Json::as_bool(bool fallback) const { return is_bool() ? std::get<bool>(v_) : fallback; }
double Json::as_number(double fallback) const { return is_number() ? std::get<double>(v_) : fallback; }
std::string Json::as_string(std::string fallback) const {
  return is_string() ? std::get<std::string>(v_) : std::move(fallback);
}
// A value of another type reads as a shared empty array, so callers can loop over the result
// without checking the type.
const Json::Array& Json::as_array() const {
  static const Array empty;
  return is_array() ? std::get<Array>(v_) : empty;
}
const Json::Object& Json::as_object() const {
  static const Object empty;
  return is_object() ? std::get<Object>(v_) : empty;
}

// A linear search in insertion order. The reference points into this value and ends when the
// object is changed or destroyed.
const Json& Json::operator[](std::string_view key) const {
  for (const auto& [k, v] : as_object())
    if (k == key) return v;
  return null_value();
}
const Json& Json::operator[](std::size_t index) const {
  const auto& a = as_array();
  return index < a.size() ? a[index] : null_value();
}
bool Json::contains(std::string_view key) const {
  for (const auto& kv : as_object())
    if (kv.first == key) return true;
  return false;
}
std::size_t Json::size() const {
  if (is_array()) return std::get<Array>(v_).size();
  if (is_object()) return std::get<Object>(v_).size();
  return 0;
}

Json& Json::set(std::string key, Json value) {
  // A value of another type, null included, is dropped and becomes an empty object first.
  if (!is_object()) v_ = Object{};
  auto& o = std::get<Object>(v_);
  for (auto& kv : o) {
    if (kv.first == key) {
      kv.second = std::move(value);
      return *this;
    }
  }
  o.emplace_back(std::move(key), std::move(value));
  return *this;
}

Json& Json::push(Json value) {
  // As in set(), a value that is not an array is replaced by an empty one.
  if (!is_array()) v_ = Array{};
  std::get<Array>(v_).push_back(std::move(value));
  return *this;
}

std::optional<PageCall> parse_page_call(std::string_view call_params) {
  auto outer = Json::parse(call_params);
  if (!outer || !outer->is_array() || outer->size() < 1 || !(*outer)[0].is_string()) return std::nullopt;
  // The first element is a string that itself holds JSON text, so it needs a second parse.
  auto payload = Json::parse((*outer)[0].as_string());
  if (!payload || !payload->is_object()) return std::nullopt;
  PageCall call;
  // A missing or non-string method reads as an empty string and missing params as null; neither
  // makes the call fail.
  call.method = (*payload)["method"].as_string();
  call.params = (*payload)["params"];
  // The launcher appends the origin after every argument the page passed,
  // so only the last element is the launcher's.
  call.origin = outer->size() > 1 ? (*outer)[outer->size() - 1].as_string("null") : "null";
  return call;
}

}  // namespace velmor::peer
