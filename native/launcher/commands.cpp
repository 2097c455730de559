#include "launcher/commands.h"

#include <algorithm>
#include <array>
#include <string>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#include "launcher/command_split.h"
#include "launcher/families.h"
#include "launcher/text.h"

namespace velmor {

void Command::clear_block() {
  menus.clear();
  items.clear();
  tray = TrayHeader{};
  has_block_ = false;
}

void Command::rebase(std::string_view& v) {
  // Views of literals ("main", "0") and empty views stay as they are.
  if (v.data() >= line_ && v.data() <= line_ + line_len_)
    v = {storage_.data() + (v.data() - line_), v.size()};
}

void Command::own() {
  if (owned_) return;
  storage_.assign(line_, line_ + line_len_);
  if (line_len_ > 0) {
    rebase(target);
    for (auto& f : fields) rebase(f);
    if (args_type_) args_type_->rebase(*this);
  }
  line_ = storage_.data();
  owned_ = true;
}

void Command::hold_menus(std::string_view menu_target, std::vector<TopMenu> top_menus) {
  block_target_.assign(menu_target.begin(), menu_target.end());
  target = {block_target_.data(), block_target_.size()};
  menus = std::move(top_menus);
  has_block_ = true;
}

void Command::hold_items(std::vector<MenuItem> block_items) {
  items = std::move(block_items);
  has_block_ = true;
}

void Command::hold_tray(const TrayHeader& header, std::vector<MenuItem> tray_items) {
  tray = header;
  hold_items(std::move(tray_items));
}

namespace {

using sv = std::string_view;
constexpr auto npos = sv::npos;

using split::find_space;
using split::rest;

}  // namespace

// The command table: the rows of every family (families.h) in row-number
// order. Each row names its leading word, how the line must meet it, the
// block it needs, the kind and row number it yields and the split that
// fills the record from byte `at` on. A split that returns false ends
// recognition: the line is ignored without trying later rows.
struct CommandParser::Rules {
  using Test = RowTest;
  using When = RowWhen;
  using Row = CommandRow;

  static const std::size_t kCount;

  // The rows by leading letter, each letter's rows still in table order, so
  // a line is tested only against the rows its first byte can start. An
  // entry holds all its test needs: the word's first eight bytes (as load8
  // reads them) with a mask of the bytes the word has, its length, and the
  // set of what may follow the word (the end of the line, a space, an @,
  // or anything).
  enum Follow : std::uint8_t { end = 1, space = 2, at_sign = 4, anything = 8 };
  struct Entry {
    std::uint64_t head = 0, mask = 0;
    std::uint8_t len = 0;
    std::uint8_t follow = 0;
    When when = When::always;
    Row row{};  // its handler is left out: the dispatcher has those
  };
  struct Index {
    std::array<std::uint8_t, 27> first{};  // letter L's rows: entries[first[L]..first[L+1])
    std::array<Entry, 96> entries{};
  };
  static constexpr std::uint8_t follow_of(Test t) {
    switch (t) {
      case Test::begins: return anything;
      case Test::is: return end;
      case Test::space_or_at: return space | at_sign;
      case Test::is_or_space: return end | space;
      case Test::is_or_at: return end | at_sign;
    }
    return 0;
  }
  static constexpr Index make_index();
  static const Index kIndex;

  // The code that tests one letter's rows, made from the table at compile
  // time (below): each row's test and split inline, in table order, so the
  // processor predicts every test on its own instead of one shared loop.
  using LetterParser = Cmd (*)(CommandParser& p, sv line, Command& out);
  template <std::size_t I>
  static bool try_row(CommandParser& p, sv line, Command& out, Cmd& kind);
  template <std::size_t First, std::size_t... K>
  static Cmd parse_rows(CommandParser& p, sv line, Command& out, std::index_sequence<K...>);
  template <std::size_t L>
  static Cmd parse_letter(CommandParser& p, sv line, Command& out);
  template <std::size_t... L>
  static constexpr std::array<LetterParser, 26> letter_parsers(std::index_sequence<L...>);
  static const std::array<LetterParser, 26> kByLetter;

  // The first eight bytes of a text as one number, byte 0 lowest.
  static std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
  }

  // Whether `line` meets an entry's word and what must follow it. Its
  // first byte is known to match.
  static bool meets(const Entry& e, sv line) {
    const std::size_t n = e.len;
    if (line.size() < n) return false;
    std::size_t from = 1;
    if (line.size() >= 8) {
      if ((load8(line.data()) & e.mask) != e.head) return false;
      from = 8;
    }
    for (std::size_t k = from; k < n; ++k)
      if (line[k] != e.row.word[k]) return false;
    if (e.follow & anything) return true;
    std::uint8_t next = line.size() == n ? end : line[n] == ' ' ? space : line[n] == '@' ? at_sign : 0;
    return (e.follow & next) != 0;
  }

  static bool allowed(const CommandParser& p, When w) {
    switch (w) {
      case When::always: return true;
      case When::in_block: return p.blocks_.in_any();
      case When::in_menu: return p.blocks_.in_menu();
    }
    return false;
  }
};

constexpr std::size_t CommandParser::Rules::kCount = kFamilyRows.size();

constexpr CommandParser::Rules::Index CommandParser::Rules::make_index() {
  static_assert(kCount <= std::tuple_size_v<decltype(Index::entries)>);
  // Every row in table order: a stable insertion by row number.
  std::array<Row, std::tuple_size_v<decltype(Index::entries)>> rows{};
  std::size_t count = 0;
  auto insert = [&](const Row& r) {
    std::size_t k = count++;
    for (; k > 0 && rows[k - 1].row > r.row; --k) rows[k] = rows[k - 1];
    rows[k] = r;
    rows[k].handler = nullptr;
  };
  for (const Row& r : kFamilyRows) insert(r);
  Index ix;
  std::size_t n = 0;
  for (int letter = 0; letter < 26; ++letter) {
    ix.first[letter] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < count; ++i) {
      const Row& r = rows[i];
      if (r.word[0] - 'A' != letter) continue;
      Entry& e = ix.entries[n++];
      e.row = r;
      e.len = static_cast<std::uint8_t>(r.word.size());
      e.follow = follow_of(r.test);
      e.when = r.when;
      for (std::size_t k = 0; k < 8 && k < r.word.size(); ++k) {
        e.head |= std::uint64_t(static_cast<unsigned char>(r.word[k])) << (8 * k);
        e.mask |= std::uint64_t(0xff) << (8 * k);
      }
    }
  }
  ix.first[26] = static_cast<std::uint8_t>(n);
  return ix;
}

constexpr CommandParser::Rules::Index CommandParser::Rules::kIndex = make_index();

template <std::size_t I>
bool CommandParser::Rules::try_row(CommandParser& p, sv line, Command& out, Cmd& kind) {
  constexpr const Entry& e = kIndex.entries[I];
  constexpr const Row& r = e.row;
  if (!meets(e, line)) return false;
  if constexpr (r.when != When::always) {
    if (!allowed(p, r.when)) return false;
  }
  if (!r.split(p, line, out, r.at)) {
    out.clear();
    out.row = r.row;  // which row refused it, for diagnostics
    kind = Cmd::none;
    return true;
  }
  out.kind = r.kind;
  out.row = r.row;
  if constexpr (r.on != RunOn::ui) out.on = r.on;
  kind = r.kind;
  return true;
}

template <std::size_t First, std::size_t... K>
Cmd CommandParser::Rules::parse_rows([[maybe_unused]] CommandParser& p, [[maybe_unused]] sv line,
                                      [[maybe_unused]] Command& out, std::index_sequence<K...>) {
  Cmd kind = Cmd::none;
  // The first row that meets the line decides.
  (void)(try_row<First + K>(p, line, out, kind) || ...);
  return kind;
}

template <std::size_t L>
Cmd CommandParser::Rules::parse_letter(CommandParser& p, sv line, Command& out) {
  constexpr std::size_t first = kIndex.first[L], last = kIndex.first[L + 1];
  return parse_rows<first>(p, line, out, std::make_index_sequence<last - first>{});
}

template <std::size_t... L>
constexpr std::array<CommandParser::Rules::LetterParser, 26> CommandParser::Rules::letter_parsers(
    std::index_sequence<L...>) {
  return {&parse_letter<L>...};
}

constexpr std::array<CommandParser::Rules::LetterParser, 26> CommandParser::Rules::kByLetter =
    letter_parsers(std::make_index_sequence<26>{});

Cmd CommandParser::parse(sv raw, Command& out) {
  out.storage_.assign(raw.begin(), raw.end());
  Cmd k = parse_in_place(out.storage_.data(), out.storage_.size(), out);
  out.owned_ = true;
  return k;
}

Cmd CommandParser::parse_in_place(char* data, std::size_t n, Command& out) {
  out.clear();
  out.line_ = data;
  out.line_len_ = n;
  out.owned_ = false;
  if (n == 0) return Cmd::none;
  const sv line(data, n);
  const unsigned letter = static_cast<unsigned char>(line[0]) - 'A';
  if (letter >= 26) return Cmd::none;
  static_assert(Rules::kIndex.first[26] == Rules::kCount, "every row begins with a capital letter");
  return Rules::kByLetter[letter](*this, line, out);
}

// --- diagnostics ---

namespace split {

bool is_int_text(sv s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_number_text(sv s) {
  std::size_t i = 0, digits = 0;
  auto digit_run = [&] {
    std::size_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++n;
    return n;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  digits += digit_run();
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits += digit_run();
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digit_run() == 0) return false;
  }
  return i == s.size();
}

bool is_int_pair(sv s, char sep) {
  std::size_t at = s.find(sep);
  if (at == npos) return is_int_text(s);
  return is_int_text(s.substr(0, at)) && is_int_text(s.substr(at + 1));
}

std::string fields_beyond(sv text, std::size_t used) {
  std::vector<sv> f;
  split_fields(text, f);
  if (f.size() <= used) return {};
  return std::to_string(f.size()) + " fields, the last " + std::to_string(f.size() - used) + " ignored";
}

sv args_after_target(sv line, std::size_t at, const Command& cmd) {
  if (at > 0 && at - 1 < line.size() && line[at - 1] == '@') {
    std::size_t end = at + cmd.target.size();
    return end < line.size() ? line.substr(end + 1) : sv{};
  }
  return rest(line, at);
}

}  // namespace split

std::string CommandParser::why_ignored(sv line, const Command& out) const {
  if (line.empty()) return "empty line";
  std::string why;
  if (out.row != 0) {
    why = "missing fields";
  } else {
    // A row whose word the line meets but whose block is not open.
    for (std::size_t i = 0; i < Rules::kCount; ++i) {
      const Rules::Row& r = Rules::kIndex.entries[i].row;
      if (r.when == Rules::When::always || !starts_with(line, r.word)) continue;
      if (r.test == Rules::Test::is && line.size() != r.word.size()) continue;
      why = r.when == Rules::When::in_menu ? "outside a menu block" : "outside a menu, tray or context block";
      break;
    }
  }
  if (why.empty()) {
    why = "unknown command";
    // The command's word as the table knows it, with what should follow.
    sv word = line.substr(0, std::min(line.find_first_of(" @\t\r"), line.size()));
    std::string upper(word);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (std::size_t i = 0; i < Rules::kCount; ++i) {
      const Rules::Row& r = Rules::kIndex.entries[i].row;
      sv w = r.word;
      while (!w.empty() && (w.back() == ' ' || w.back() == '@')) w.remove_suffix(1);
      if (w != upper) continue;
      if (upper != word) {
        why += " (commands are upper case)";
      } else if (line.back() != '\r') {
        why = r.test == Rules::Test::is ? "unexpected arguments" : "missing fields";
      }
      break;
    }
  }
  if (line.back() == '\r') why += " (the line ends with a carriage return)";
  return why;
}

std::string CommandParser::read_with_faults(sv line, const Command& cmd) {
  for (std::size_t i = 0; i < Rules::kCount; ++i) {
    const Rules::Row& r = Rules::kIndex.entries[i].row;
    if (r.row == cmd.row) return r.faults ? r.faults(line, cmd) : std::string();
  }
  return {};
}

}  // namespace velmor
