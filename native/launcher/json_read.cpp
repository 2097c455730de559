#include "launcher/json_read.h"

#include <charconv>
#include <iterator>

namespace velmor {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The UTF-16 unit of the escape "\uXXXX" at `i`, or -1 when there is none.
long escape_unit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  for (std::size_t k = i + 2; k < i + 6; ++k)
    if (!is_hex(s[k])) return -1;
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

// Finds the first top-level member `key` and stops at the end of its value.
class MemberFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  MemberFinder(std::string_view text, std::string_view key) : text_(text), key_(key), read_to_(text.data()) {}

  // Offsets of the value in the text, once found.
  bool found = false;
  std::size_t begin = 0, end = 0;
  std::optional<std::string> string_value;

  bool run() {
    TrackingIterator first(text_.data(), &read_to_), last(text_.data() + text_.size(), &read_to_);
    nlohmann::json::sax_parse(first, last, this);
    return found;
  }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return number(); }
  bool number_unsigned(number_unsigned_t) override { return number(); }
  bool number_float(number_float_t, const string_t&) override { return number(); }
  bool string(string_t& s) override {
    if (!at_value()) return depth_ > 0;
    string_value = std::move(s);
    return finish(read());
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1 && !matched_ && k == key_) {
      matched_ = true;
      key_end_ = read();
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::size_t read() const { return static_cast<std::size_t>(read_to_ - text_.data()); }
  // The next value at the top level is the matched member's.
  bool at_value() const { return depth_ == 1 && matched_; }
  std::size_t value_begin() const {
    constexpr std::string_view kSpace = " \t\r\n";
    std::size_t colon = text_.find_first_not_of(kSpace, key_end_);
    return text_.find_first_not_of(kSpace, colon + 1);
  }
  bool finish(std::size_t value_end) {
    begin = value_begin();
    end = value_end;
    found = true;
    return false;  // stop reading
  }
  bool scalar() { return at_value() ? finish(read()) : depth_ > 0; }
  bool number() {
    if (!at_value()) return depth_ > 0;
    std::size_t b = value_begin();
    return finish(text_.find_first_not_of("0123456789+-.eE", b));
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
  std::string_view key_;
  const char* read_to_;
  int depth_ = 0;
  bool matched_ = false;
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

std::optional<JsonMember> json_member(std::string_view text, std::string_view key) {
  MemberFinder finder(text, key);
  if (finder.run()) return JsonMember{text.substr(finder.begin, finder.end - finder.begin), std::move(finder.string_value)};
  // Read again with lone surrogates as U+FFFD; the offsets are the same, so
  // the raw text still comes from the text as written.
  std::optional<std::string> plain = lone_surrogates_replaced(text);
  if (!plain) return std::nullopt;
  MemberFinder again(*plain, key);
  if (!again.run()) return std::nullopt;
  return JsonMember{text.substr(again.begin, again.end - again.begin), std::move(again.string_value)};
}

}  // namespace velmor
