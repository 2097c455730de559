#include "velmor/json.h"

#include "launcher/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velmor::peer {

namespace {

const Json& null_value() {
  static const Json n;
  return n;
}

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  std::optional<Json> document() {
    auto v = value(0);
    skip_ws();
    if (!v || i_ != t_.size()) return std::nullopt;
    return v;
  }

 private:
  void skip_ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  bool literal(std::string_view w) {
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  std::optional<Json> value(int depth) {
    if (depth > 256) return std::nullopt;
    skip_ws();
    if (i_ >= t_.size()) return std::nullopt;
    char c = t_[i_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') {
      auto s = string();
      if (!s) return std::nullopt;
      return Json(std::move(*s));
    }
    if (literal("true")) return Json(true);
    if (literal("false")) return Json(false);
    if (literal("null")) return Json(nullptr);
    return number();
  }

  std::optional<Json> number() {
    std::size_t start = i_;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    while (i_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == '.' || t_[i_] == 'e' ||
                              t_[i_] == 'E' || t_[i_] == '+' || t_[i_] == '-'))
      ++i_;
    double d = 0;
    auto r = std::from_chars(t_.data() + start, t_.data() + i_, d);
    if (r.ec != std::errc{} || r.ptr != t_.data() + i_ || start == i_) return std::nullopt;
    return Json(d);
  }

  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool hex4(unsigned& v) {
    if (i_ + 4 > t_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = t_[i_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= h - '0';
      else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
      else return false;
    }
    return true;
  }

  std::optional<std::string> string() {
    ++i_;  // opening quote
    std::string out;
    while (i_ < t_.size()) {
      char c = t_[i_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= t_.size()) return std::nullopt;
      char e = t_[i_++];
      if (int decoded = velmor::json_simple_escape(e); decoded >= 0) {
        out.push_back(static_cast<char>(decoded));
        continue;
      }
      switch (e) {
        case 'u': {
          unsigned cp;
          if (!hex4(cp)) return std::nullopt;
          if (cp >= 0xD800 && cp < 0xDC00 && t_.substr(i_, 2) == "\\u") {
            i_ += 2;
            unsigned lo;
            if (!hex4(lo)) return std::nullopt;
            if (lo >= 0xDC00 && lo < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<Json> array(int depth) {
    ++i_;
    Json::Array a;
    skip_ws();
    if (i_ < t_.size() && t_[i_] == ']') {
      ++i_;
      return Json(std::move(a));
    }
    while (true) {
      auto v = value(depth + 1);
      if (!v) return std::nullopt;
      a.push_back(std::move(*v));
      skip_ws();
      if (i_ >= t_.size()) return std::nullopt;
      if (t_[i_] == ',') { ++i_; continue; }
      if (t_[i_] == ']') { ++i_; return Json(std::move(a)); }
      return std::nullopt;
    }
  }

  std::optional<Json> object(int depth) {
    ++i_;
    Json o = Json::object();
    skip_ws();
    if (i_ < t_.size() && t_[i_] == '}') {
      ++i_;
      return o;
    }
    while (true) {
      skip_ws();
      if (i_ >= t_.size() || t_[i_] != '"') return std::nullopt;
      auto k = string();
      if (!k) return std::nullopt;
      skip_ws();
      if (i_ >= t_.size() || t_[i_] != ':') return std::nullopt;
      ++i_;
      auto v = value(depth + 1);
      if (!v) return std::nullopt;
      o.set(std::move(*k), std::move(*v));
      skip_ws();
      if (i_ >= t_.size()) return std::nullopt;
      if (t_[i_] == ',') { ++i_; continue; }
      if (t_[i_] == '}') { ++i_; return o; }
      return std::nullopt;
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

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
    if (!std::isfinite(d)) {
      out += "null";
    } else if (d == std::floor(d) && std::fabs(d) < 1e15) {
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

std::optional<Json> Json::parse(std::string_view text) { return Parser(text).document(); }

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
const Json::Array& Json::as_array() const {
  static const Array empty;
  return is_array() ? std::get<Array>(v_) : empty;
}
const Json::Object& Json::as_object() const {
  static const Object empty;
  return is_object() ? std::get<Object>(v_) : empty;
}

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
  if (!is_array()) v_ = Array{};
  std::get<Array>(v_).push_back(std::move(value));
  return *this;
}

std::optional<PageCall> parse_page_call(std::string_view call_params) {
  auto outer = Json::parse(call_params);
  if (!outer || !outer->is_array() || outer->size() < 1 || !(*outer)[0].is_string()) return std::nullopt;
  auto payload = Json::parse((*outer)[0].as_string());
  if (!payload || !payload->is_object()) return std::nullopt;
  PageCall call;
  call.method = (*payload)["method"].as_string();
  call.params = (*payload)["params"];
  // The launcher appends the origin after every argument the page passed,
  // so only the last element is the launcher's.
  call.origin = outer->size() > 1 ? (*outer)[outer->size() - 1].as_string("null") : "null";
  return call;
}

}  // namespace velmor::peer
