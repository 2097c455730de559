#include "launcher/json_read.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "launcher/text.h"

namespace velmor {

namespace {

// The UTF-16 unit of the escape "\uXXXX" at `i`, or -1 when there is none.
long escape_unit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  for (std::size_t k = i + 2; k < i + 6; ++k)
    if (!is_hex_digit(s[k])) return -1;
  unsigned unit = 0;
  std::from_chars(s.data() + i + 2, s.data() + i + 6, unit, 16);
  return static_cast<long>(unit);
}

bool is_high(long u) { return u >= 0xD800 && u < 0xDC00; }
bool is_low(long u) { return u >= 0xDC00 && u < 0xE000; }

// An iterator over the text that notes how far the library has read, so
// that its SAX events can be placed in the text. The library reads tokens
// exactly, except that a number is known to end only at the byte after it.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* p, const char** read_to) : p_(p), read_to_(read_to) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    *read_to_ = ++p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_;
  const char** read_to_;
};

// Finds the first top-level member of each key and stops at the end of the
// value of the last one found.
class MemberFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  MemberFinder(std::string_view text, std::span<const std::string_view> keys)
      : text_(text), keys_(keys), found_(keys.size()), read_to_(text.data()) {}

  // Each key's member, with its offsets into the text.
  struct Found {
    std::size_t begin = 0, end = 0;
    std::optional<std::string> string_value;
  };
  std::vector<std::optional<Found>>& run() {
    TrackingIterator first(text_.data(), &read_to_), last(text_.data() + text_.size(), &read_to_);
    nlohmann::json::sax_parse(first, last, this);
    return found_;
  }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return number(); }
  bool number_unsigned(number_unsigned_t) override { return number(); }
  bool number_float(number_float_t, const string_t&) override { return number(); }
  bool string(string_t& s) override {
    if (!at_value()) return depth_ > 0;
    return finish(read(), std::move(s));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (!found_[i] && keys_[i] == k) {
        current_ = i;
        key_end_ = read();
        break;
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  static constexpr std::size_t kNone = std::size_t(-1);

  std::size_t read() const { return static_cast<std::size_t>(read_to_ - text_.data()); }
  // The next value at the top level is a wanted member's.
  bool at_value() const { return depth_ == 1 && current_ != kNone; }
  std::size_t value_begin() const {
    constexpr std::string_view kSpace = " \t\r\n";
    std::size_t colon = text_.find_first_not_of(kSpace, key_end_);
    return text_.find_first_not_of(kSpace, colon + 1);
  }
  // False (stop reading) once every key is found.
  bool finish(std::size_t value_end, std::optional<std::string> string_value = std::nullopt) {
    found_[current_] = Found{value_begin(), value_end, std::move(string_value)};
    current_ = kNone;
    capture_ = false;
    return ++found_count_ < keys_.size();
  }
  bool scalar() { return at_value() ? finish(read()) : depth_ > 0; }
  bool number() {
    if (!at_value()) return depth_ > 0;
    return finish(text_.find_first_not_of("0123456789+-.eE", value_begin()));
  }
  bool open(bool object) {
    if (depth_ == 0 && !object) return false;  // not an object
    if (at_value()) capture_ = true;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (capture_ && depth_ == 1) return finish(read());
    return true;
  }

  std::string_view text_;
  std::span<const std::string_view> keys_;
  std::vector<std::optional<Found>> found_;
  std::size_t found_count_ = 0;
  const char* read_to_;
  int depth_ = 0;
  std::size_t current_ = kNone;
  bool capture_ = false;
  std::size_t key_end_ = 0;
};

}  // namespace

std::optional<std::string> lone_surrogates_replaced(std::string_view text) {
  std::optional<std::string> out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    long unit = escape_unit(text, i);
    if (unit < 0) {
      ++i;  // a short escape: skip its letter
      continue;
    }
    if (is_high(unit) && is_low(escape_unit(text, i + 6))) {
      i += 11;  // a proper pair
      continue;
    }
    if (is_high(unit) || is_low(unit)) {
      if (!out) out.emplace(text);
      out->replace(i + 2, 4, "fffd");
    }
    i += 5;
  }
  return out;
}

std::optional<nlohmann::json> json_read(std::string_view text) {
  auto read = [](std::string_view t) { return nlohmann::json::parse(t.begin(), t.end(), nullptr, false); };
  nlohmann::json j = read(text);
  if (!j.is_discarded()) return j;
  std::optional<std::string> plain = lone_surrogates_replaced(text);
  if (!plain) return std::nullopt;
  j = read(*plain);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::vector<std::optional<JsonMember>> json_members(std::string_view text, std::span<const std::string_view> keys) {
  auto as_members = [&](std::vector<std::optional<MemberFinder::Found>>& found) {
    std::vector<std::optional<JsonMember>> out(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
      if (found[i]) out[i] = JsonMember{text.substr(found[i]->begin, found[i]->end - found[i]->begin),
                                        std::move(found[i]->string_value)};
    return out;
  };
  MemberFinder finder(text, keys);
  std::vector<std::optional<MemberFinder::Found>>& found = finder.run();
  bool all = std::all_of(found.begin(), found.end(), [](const auto& f) { return f.has_value(); });
  if (all) return as_members(found);
  // Read again with lone surrogates as U+FFFD; the offsets are the same, so
  // the raw texts still come from the text as written.
  std::optional<std::string> plain = lone_surrogates_replaced(text);
  if (!plain) return as_members(found);
  MemberFinder again(*plain, keys);
  return as_members(again.run());
}

std::optional<JsonMember> json_member(std::string_view text, std::string_view key) {
  return std::move(json_members(text, std::span(&key, 1)).front());
}

}  // namespace velmor
