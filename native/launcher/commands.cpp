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

Edge edge_from_name(std::string_view n) {
  if (n == "n") return Edge::top;
  if (n == "s") return Edge::bottom;
  if (n == "e") return Edge::right;
  if (n == "w") return Edge::left;
  if (n == "ne") return Edge::top_right;
  if (n == "nw") return Edge::top_left;
  if (n == "sw") return Edge::bottom_left;
  return Edge::bottom_right;  // "se" and anything unknown
}

void Command::clear() {
  kind = Cmd::none;
  row = 0;
  // One store each: a chained assignment reloads what it just stored.
  target = {};
  id = {};
  text = {};
  fields.clear();
  num1 = 0;
  flag = flag2 = false;
  on = RunOn::ui;
  args_type_ = nullptr;
  // Block payloads are rare: touch them only when used.
  if (has_block_) {
    menus.clear();
    items.clear();
    tray = TrayHeader{};
    has_block_ = false;
  }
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
    rebase(id);
    rebase(text);
    for (auto& f : fields) rebase(f);
    if (args_type_) args_type_->rebase(*this);
  }
  line_ = storage_.data();
  owned_ = true;
}

namespace {

using sv = std::string_view;
constexpr auto npos = sv::npos;

using split::find_space;
using split::rest;
using split::target_at;
using split::unesc;
using split::word_rest;

using split::positional_then_nonempty;

// Splits into exactly `count` fields (missing ones empty, extra ones dropped).
void fixed_fields(sv text, std::size_t count, std::vector<sv>& out) {
  split_fields(text, out);
  out.resize(count);
}

}  // namespace

void CommandParser::flush_top_menu() {
  std::vector<MenuItem> items = builder_.take_bottom();
  if (!menus_.empty()) menus_.back().items = std::move(items);
}

// The command table. Each row names its leading word, how the line must
// meet it, the block it needs, the kind and row number it yields and the
// split that fills the record from byte `at` on. A split that returns false
// ends recognition: the line is ignored without trying later rows.
struct CommandParser::Rules {
  using Split = RowSplit;
  using Test = RowTest;
  using When = RowWhen;
  using Row = CommandRow;

  // Short names for the table below.
  using T = Test;
  using W = When;
  static constexpr When A = When::always;

  // In table order: where two rows could match a line, the earlier wins.
  // The rows kept here; the families' rows (families.h) join them, each in
  // its place by row number.
  static const Row kOwnRows[];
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

  // --- splits shared by many rows ---

  static bool nothing(CommandParser&, sv, Command&, std::size_t) { return true; }

  // id = rest(at)
  static bool id(CommandParser&, sv line, Command& out, std::size_t at) {
    out.id = rest(line, at);
    return true;
  }
  // Word and rest at `at`: id and argument.
  template <bool Required>
  static bool id_text(CommandParser&, sv line, Command& out, std::size_t at) {
    return word_rest(line, at, Required, out.id, out.text);
  }
  // Target at `at`, the arguments as the text.
  template <bool Unescape>
  static bool target_text(CommandParser&, sv line, Command& out, std::size_t at) {
    sv args;
    if (!target_at(line, at, out.target, args)) return false;
    out.text = Unescape ? unesc(args) : args;
    return true;
  }
  // Target at `at`, then exactly Count fields.
  template <std::size_t Count, bool SpaceFormIsMain>
  static bool target_fields(CommandParser&, sv line, Command& out, std::size_t at) {
    sv args;
    if (!target_at(line, at, out.target, args, SpaceFormIsMain ? sv("main") : sv{})) return false;
    fixed_fields(args, Count, out.fields);
    return true;
  }
  // The number at `at` (0 when the line ends before it).
  static bool number(CommandParser&, sv line, Command& out, std::size_t at) {
    out.num1 = parse_int(rest(line, at));
    return true;
  }

  // --- rows of their own ---

  static bool ret(CommandParser&, sv line, Command& out, std::size_t at) {
    const char* p = line.data();
    const char* end = p + line.size();
    std::size_t sp1 = find_space(line, at);
    if (sp1 == npos) return false;
    // The status is short (nearly always one digit): a byte loop finds its end.
    const char* st = p + sp1 + 1;
    const char* sp2 = st;
    while (sp2 < end && *sp2 != ' ') ++sp2;
    if (sp2 == end) return false;
    out.id = sv(p + at, sp1 - at);
    if (sp2 == st + 1 && *st >= '0' && *st <= '9')
      out.num1 = *st - '0';
    else
      out.num1 = parse_int(sv(st, static_cast<std::size_t>(sp2 - st)));
    out.text = sv(sp2 + 1, static_cast<std::size_t>(end - sp2 - 1));
    return true;
  }

  static bool menu_begin(CommandParser& p, sv line, Command&, std::size_t at) {
    p.menu_target_.assign(rest(line, at));
    p.menus_.clear();
    p.builder_.reset();
    p.in_menu_ = true;
    return true;
  }

  // A MENU (title) or MENUROLE (role) line starts the next top-level menu.
  template <bool Role>
  static bool top_menu(CommandParser& p, sv line, Command&, std::size_t at) {
    p.flush_top_menu();
    TopMenu& m = p.menus_.emplace_back();
    (Role ? m.role : m.title).assign(rest(line, at));
    return true;
  }

  static bool item(CommandParser& p, sv line, Command&, std::size_t at) {
    p.builder_.add_item(rest(line, at));
    return true;
  }
  static bool separator(CommandParser& p, sv, Command&, std::size_t) {
    p.builder_.add_separator();
    return true;
  }
  static bool role_item(CommandParser& p, sv line, Command&, std::size_t at) {
    p.builder_.add_role(rest(line, at));
    return true;
  }
  static bool submenu(CommandParser& p, sv line, Command&, std::size_t at) {
    p.builder_.open_submenu(rest(line, at));
    return true;
  }
  static bool submenu_end(CommandParser& p, sv, Command&, std::size_t) {
    p.builder_.close_submenu();
    return true;
  }

  static bool menu_end(CommandParser& p, sv, Command& out, std::size_t) {
    p.flush_top_menu();
    // The target outlives the parser's block state, which the next
    // MENUBEGIN overwrites while this record waits for the UI thread.
    out.block_target_.assign(p.menu_target_.begin(), p.menu_target_.end());
    out.target = {out.block_target_.data(), out.block_target_.size()};
    out.menus = p.menus_;
    out.has_block_ = true;
    p.in_menu_ = false;
    return true;
  }

  static bool tray_begin(CommandParser& p, sv line, Command& out, std::size_t at) {
    p.tray_ = TrayHeader{};
    if (line.size() > at) {
      auto& f = out.fields;
      split_fields(rest(line, at), f);
      p.tray_.title.assign(field(f, 0));
      p.tray_.icon.assign(field(f, 1));
      p.tray_.templ.assign(field(f, 2));
      p.tray_.tooltip.assign(field(f, 3));
      p.tray_.primary_action = field(f, 4) == "1";
      f.clear();
    }
    p.builder_.reset();
    p.in_tray_ = true;
    return true;
  }

  static bool tray_end(CommandParser& p, sv, Command& out, std::size_t) {
    out.items = p.builder_.take_bottom();
    out.tray = p.tray_;
    out.has_block_ = true;
    p.in_tray_ = false;
    return true;
  }

  static bool ctx_begin(CommandParser& p, sv, Command&, std::size_t) {
    p.builder_.reset();
    p.in_ctx_ = true;
    return true;
  }

  static bool ctx_end(CommandParser& p, sv, Command& out, std::size_t) {
    out.items = p.builder_.take_bottom();
    out.has_block_ = true;
    p.in_ctx_ = false;
    return true;
  }

  static bool dragwin(CommandParser&, sv line, Command& out, std::size_t at) {
    sv t = rest(line, at);
    out.target = t.empty() ? sv("main") : t;
    return true;
  }

  static bool resizewin(CommandParser&, sv line, Command& out, std::size_t at) {
    if (!target_at(line, at, out.target, out.text)) return false;
    out.num1 = static_cast<int>(edge_from_name(out.text));
    return true;
  }

  static bool clipwrite(CommandParser&, sv line, Command& out, std::size_t at) {
    split_fields(rest(line, at), out.fields);
    positional_then_nonempty(out.fields, 4);
    return true;
  }

  static bool pdf_main(CommandParser&, sv line, Command& out, std::size_t at) {
    out.target = "main";
    return word_rest(line, at, true, out.id, out.text);
  }

  // PDF@window id path: both spaces required.
  static bool pdf_at(CommandParser&, sv line, Command& out, std::size_t at) {
    std::size_t sp1 = find_space(line, at);
    if (sp1 == npos) return false;
    std::size_t sp2 = find_space(line, sp1 + 1);
    if (sp2 == npos) return false;
    out.target = line.substr(at, sp1 - at);
    out.id = line.substr(sp1 + 1, sp2 - sp1 - 1);
    out.text = line.substr(sp2 + 1);
    return true;
  }

  static bool main_target(CommandParser&, sv, Command& out, std::size_t) {
    out.target = "main";
    return true;
  }
  static bool target_rest(CommandParser&, sv line, Command& out, std::size_t at) {
    out.target = rest(line, at);
    return true;
  }

  static bool find(CommandParser&, sv line, Command& out, std::size_t at) {
    sv args;
    if (!word_rest(line, at, true, out.id, args)) return false;
    auto& f = out.fields;
    split_fields(args, f);
    out.text = field(f, 0);
    out.flag = field(f, 1) != "0";
    out.flag2 = field(f, 2) == "1";
    f.clear();
    return true;
  }



  static bool allowed(const CommandParser& p, When w) {
    switch (w) {
      case When::always: return true;
      case When::in_block: return p.in_block();
      case When::in_menu: return p.in_menu_;
    }
    return false;
  }
};

constexpr CommandParser::Rules::Row CommandParser::Rules::kOwnRows[] = {
    {"RET ", T::begins, A, Cmd::ret, 1, 4, ret},
    {"MENUBEGIN", T::is_or_at, A, Cmd::block, 11, 10, menu_begin},
    {"MENURESET@", T::begins, A, Cmd::menureset, 12, 10, id},
    {"MENU ", T::begins, W::in_menu, Cmd::block, 13, 5, top_menu<false>},
    {"MENUROLE ", T::begins, W::in_menu, Cmd::block, 13, 9, top_menu<true>},
    {"ITEM ", T::begins, W::in_block, Cmd::block, 14, 5, item},
    {"SEP", T::is, W::in_block, Cmd::block, 14, 3, separator},
    {"ROLEITEM ", T::begins, W::in_block, Cmd::block, 14, 9, role_item},
    {"SUB ", T::begins, W::in_block, Cmd::block, 14, 4, submenu},
    {"SUBEND", T::is, W::in_block, Cmd::block, 14, 6, submenu_end},
    {"MENUEND", T::is, A, Cmd::menuend, 15, 7, menu_end},
    {"TRAYBEGIN", T::begins, A, Cmd::block, 16, 10, tray_begin},
    {"TRAYEND", T::is, A, Cmd::trayend, 17, 7, tray_end},
    {"TRAYREMOVE", T::is, A, Cmd::trayremove, 18, 10, nothing},
    {"WINOP", T::space_or_at, A, Cmd::winop, 19, 6, target_text<false>},
    {"CTXBEGIN", T::is, A, Cmd::block, 20, 8, ctx_begin},
    {"CTXEND", T::is, A, Cmd::ctxend, 21, 6, ctx_end},
    {"CTXCLEAR", T::is, A, Cmd::ctxclear, 22, 8, nothing},
    {"MENUUPD", T::space_or_at, A, Cmd::menuupd, 26, 8, target_fields<4, false>},
    {"GET ", T::begins, A, Cmd::get, 27, 4, id_text<true>},
    {"CHROME", T::space_or_at, A, Cmd::chrome, 29, 7, target_fields<7, true>},
    {"DRAGWIN", T::is_or_at, A, Cmd::dragwin, 30, 8, dragwin},
    {"RESIZEWIN", T::space_or_at, A, Cmd::resizewin, 31, 10, resizewin},
    {"CLIPWRITE ", T::begins, A, Cmd::clipwrite, 32, 10, clipwrite},
    {"CLIPWATCH ", T::begins, A, Cmd::clipwatch, 33, 10, number},
    {"COOKIES ", T::begins, A, Cmd::cookies, 40, 8, id_text<true>},
    {"PDF ", T::begins, A, Cmd::pdf, 49, 4, pdf_main},
    {"PDF@", T::begins, A, Cmd::pdf, 50, 4, pdf_at},
    {"PRINT", T::is, A, Cmd::print, 62, 5, main_target},
    {"PRINT@", T::begins, A, Cmd::print, 63, 6, target_rest},
    {"RELOAD", T::is, A, Cmd::reload, 64, 6, nothing},
    {"NAVR ", T::begins, A, Cmd::navr, 65, 5, id_text<true>},
    {"POPUPR ", T::begins, A, Cmd::popupr, 66, 7, id_text<true>},
    {"FIND ", T::begins, A, Cmd::find, 67, 5, find},
    {"STOPFIND ", T::begins, A, Cmd::stopfind, 68, 9, id},
};

constexpr std::size_t CommandParser::Rules::kCount = std::size(kOwnRows) + kFamilyRows.size();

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
  for (const Row& r : kOwnRows) insert(r);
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

namespace {

// A decimal integer and nothing else (an optional sign, then digits).
bool is_int_text(sv s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal number with an optional fraction and exponent, nothing else.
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

// "<a> x <b>" or "<a> <b>" with `sep`: one or two integers, nothing more.
bool is_int_pair(sv s, char sep) {
  std::size_t at = s.find(sep);
  if (at == npos) return is_int_text(s);
  return is_int_text(s.substr(0, at)) && is_int_text(s.substr(at + 1));
}

std::string extra_fields(std::size_t have, std::size_t used) {
  return std::to_string(have) + " fields, the last " + std::to_string(have - used) + " ignored";
}

// The arguments after a target (the @ form) or at `at` (the space form).
sv args_after_target(sv line, std::size_t at, const Command& cmd) {
  if (at > 0 && at - 1 < line.size() && line[at - 1] == '@') {
    std::size_t end = at + cmd.target.size();
    return end < line.size() ? line.substr(end + 1) : sv{};
  }
  return rest(line, at);
}

}  // namespace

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
  const auto& f = cmd.fields;
  std::vector<sv> split;
  auto fields_of = [&split](sv text) -> const std::vector<sv>& {
    split_fields(text, split);
    return split;
  };
  switch (cmd.row) {
    case 1: {  // RET id status result
      const char* from = cmd.id.data() + cmd.id.size() + 1;
      sv status(from, static_cast<std::size_t>(cmd.text.data() - 1 - from));
      if (!is_int_text(status)) return "status not a number, read as " + std::to_string(cmd.num1);
      return {};
    }
    case 5:
    case 6: {  // SIZE / SIZE@target width height
      sv args = args_after_target(line, 5, cmd);
      if (!is_int_pair(args, ' '))
        return "size not two numbers, read as " + std::to_string(cmd.args<SizeArgs>().width) + " " +
               std::to_string(cmd.args<SizeArgs>().height);
      return {};
    }
    case 7: {  // WINOPEN: fifteen fields, size WxH and position x, y
      if (!field(f, 3).empty() && !is_int_pair(field(f, 3), 'x')) return "size field not WxH";
      for (std::size_t i : {10, 11}) {
        if (!field(f, i).empty() && !is_int_text(field(f, i))) return "position field not a number";
      }
      if (f.size() > 15) return extra_fields(f.size(), 15);
      return {};
    }
    case 16: {  // TRAYBEGIN header
      if (line.size() > 10 && fields_of(rest(line, 10)).size() > 5) return extra_fields(split.size(), 5);
      return {};
    }
    case 26:  // MENUUPD: four fields
      if (fields_of(args_after_target(line, 8, cmd)).size() > 4) return extra_fields(split.size(), 4);
      return {};
    case 28:  // NOTIFY: six fields
      if (fields_of(rest(line, 7)).size() > 6) return extra_fields(split.size(), 6);
      return {};
    case 29:  // CHROME: seven fields
      if (fields_of(args_after_target(line, 7, cmd)).size() > 7) return extra_fields(split.size(), 7);
      return {};
    case 33:  // CLIPWATCH interval
      if (!is_int_text(rest(line, 10))) return "interval not a number, read as " + std::to_string(cmd.num1);
      return {};
    case 41:  // ATTENTION count
      if (line.size() > 10 && !is_int_text(rest(line, 10)))
        return "count not a number, read as " + std::to_string(cmd.args<AttentionArgs>().count);
      return {};
    case 43:  // PROGRESS value
      if (line.size() > 9 && !is_number_text(rest(line, 9))) return "value not a number, read as " + std::to_string(cmd.args<ProgressArgs>().value);
      return {};
    case 61: {  // AUDIOTAP id scope flag interval
      sv r = rest(line, 9);
      std::size_t sp = find_space(r);
      const auto& a = fields_of(sp == npos ? sv{} : r.substr(sp + 1));
      if (a.size() > 2 && !is_int_text(a[2]))
        return "interval not a number, read as " + std::to_string(cmd.args<AudioTapArgs>().interval);
      if (a.size() > 3) return extra_fields(a.size(), 3);
      return {};
    }
    case 67: {  // FIND id text forward matchcase
      sv r = rest(line, 5);
      if (fields_of(r.substr(find_space(r) + 1)).size() > 3) return extra_fields(split.size(), 3);
      return {};
    }
    default:
      return {};
  }
}

}  // namespace velmor
