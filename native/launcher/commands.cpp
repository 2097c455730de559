#include "launcher/commands.h"

#include <cstring>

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
  target = id = text = {};
  fields.clear();
  num1 = num2 = 0;
  real = 0;
  flag = flag2 = false;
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
  }
  line_ = storage_.data();
  owned_ = true;
}

namespace {

using sv = std::string_view;
constexpr auto npos = sv::npos;

// Literal comparisons with the length known at compile time.
template <std::size_t N>
inline bool begins(sv line, const char (&w)[N]) {
  return line.size() >= N - 1 && std::memcmp(line.data(), w, N - 1) == 0;
}
template <std::size_t N>
inline bool is(sv line, const char (&w)[N]) {
  return line.size() == N - 1 && std::memcmp(line.data(), w, N - 1) == 0;
}

// W then a space or an @ (a line that ends right after W does not match).
template <std::size_t N>
inline bool then_space_or_at(sv line, const char (&w)[N]) {
  return line.size() > N - 1 && begins(line, w) && (line[N - 1] == ' ' || line[N - 1] == '@');
}

inline std::size_t find_space(sv s, std::size_t from = 0) {
  if (from >= s.size()) return npos;
  const void* p = std::memchr(s.data() + from, ' ', s.size() - from);
  return p ? static_cast<const char*>(p) - s.data() : npos;
}

// Views handed out always point into the record's own buffer, so they may
// be unescaped in place.
inline sv unesc(sv v) { return unescape_in_place(const_cast<char*>(v.data()), v.size()); }

// Keeps the first `positional` fields where they are (missing ones empty)
// and, after them, only the non-empty ones; every kept field unescaped.
void positional_then_nonempty(std::vector<sv>& f, std::size_t positional) {
  if (f.size() < positional) f.resize(positional);
  std::size_t n = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i >= positional && f[i].empty()) continue;
    f[n++] = unesc(f[i]);
  }
  f.resize(n);
}

sv rest(sv line, std::size_t k) { return k < line.size() ? line.substr(k) : sv{}; }

// Word and rest at k. `required`: false when there is no space.
bool word_rest(sv line, std::size_t k, bool required, sv& word, sv& tail) {
  sv r = rest(line, k);
  std::size_t sp = find_space(r);
  if (sp == npos) {
    if (required) return false;
    word = r;
    tail = {};
    return true;
  }
  word = r.substr(0, sp);
  tail = r.substr(sp + 1);
  return true;
}

// The word at k: up to the first space or the end of the line.
sv word_at(sv line, std::size_t k) {
  sv r = rest(line, k);
  return r.substr(0, find_space(r));
}

// Target at k: for the @ form (byte k-1 is @) the window id runs to the first
// space (required); the space form targets "main". `args` gets the rest.
bool target_at(sv line, std::size_t k, sv& target, sv& args, sv space_target = "main") {
  if (k > 0 && k - 1 < line.size() && line[k - 1] == '@') {
    sv r = rest(line, k);
    std::size_t sp = find_space(r);
    if (sp == npos) return false;
    target = r.substr(0, sp);
    args = r.substr(sp + 1);
    return true;
  }
  target = space_target;
  args = rest(line, k);
  return true;
}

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

// Item lines of a menu, tray or context block.
bool CommandParser::parse_item_line(sv line) {
  if (begins(line, "ITEM ")) {
    builder_.add_item(rest(line, 5));
  } else if (is(line, "SEP")) {
    builder_.add_separator();
  } else if (begins(line, "ROLEITEM ")) {
    builder_.add_role(rest(line, 9));
  } else if (begins(line, "SUB ")) {
    builder_.open_submenu(rest(line, 4));
  } else if (is(line, "SUBEND")) {
    builder_.close_submenu();
  } else {
    return false;
  }
  return true;
}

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
  auto& f = out.fields;
  sv a, b;

  // Each case tries its rows in table order; a chosen row whose split fails
  // ends recognition (the line is ignored).
  auto done = [&](Cmd k, int row) {
    out.kind = k;
    out.row = row;
    return k;
  };
  auto id_arg = [&](std::size_t k, bool required, Cmd kind, int row) {
    if (!word_rest(line, k, required, a, b)) return Cmd::none;
    out.id = a;
    out.text = b;
    return done(kind, row);
  };
  auto unsupported = [&](std::size_t k, int row) {
    out.id = word_at(line, k);
    return done(Cmd::unsupported, row);
  };

  switch (line[0]) {
    case 'A':
      if (begins(line, "ATTENTION")) {
        out.num1 = line.size() >= 11 ? parse_int(rest(line, 10)) : 0;
        return done(Cmd::attention, 41);
      }
      if (is(line, "APPICON") || begins(line, "APPICON ")) {
        if (line.size() >= 9) out.text = unesc(rest(line, 8));
        return done(Cmd::appicon, 44);
      }
      if (begins(line, "AUTH ")) {
        if (!word_rest(line, 5, false, a, b)) return Cmd::none;
        out.id = a;
        out.text = unesc(b);
        return done(Cmd::auth, 54);
      }
      if (begins(line, "AI ")) {
        if (!word_rest(line, 3, true, a, b)) return Cmd::none;
        out.text = a;  // the operation
        out.id = b.substr(0, find_space(b));
        return done(Cmd::ai, 59);
      }
      if (begins(line, "AUDIOTAP STOP")) return done(Cmd::audiotap_stop, 60);
      if (begins(line, "AUDIOTAP ")) {
        word_rest(line, 9, false, a, b);
        out.id = a;
        split_fields(b, f);
        out.text = field(f, 0);
        out.flag = field(f, 1) == "1";
        out.num1 = f.size() > 2 ? parse_int(f[2]) : 80;
        f.clear();
        return done(Cmd::audiotap, 61);
      }
      return Cmd::none;

    case 'B':
      if (is(line, "BADGE") || begins(line, "BADGE ")) {
        if (line.size() >= 7) out.text = unesc(rest(line, 6));
        return done(Cmd::badge, 42);
      }
      return Cmd::none;

    case 'C':
      if (is(line, "CTXBEGIN")) {
        builder_.reset();
        in_ctx_ = true;
        return done(Cmd::block, 20);
      }
      if (is(line, "CTXEND")) {
        out.items = builder_.take_bottom();
        out.has_block_ = true;
        in_ctx_ = false;
        return done(Cmd::ctxend, 21);
      }
      if (is(line, "CTXCLEAR")) return done(Cmd::ctxclear, 22);
      if (begins(line, "CTXSUPPRESS ")) {
        out.flag = rest(line, 12) == "1";
        return done(Cmd::ctxsuppress, 23);
      }
      if (then_space_or_at(line, "CHROME")) {
        if (!target_at(line, 7, out.target, a)) return Cmd::none;
        fixed_fields(a, 7, f);
        return done(Cmd::chrome, 29);
      }
      if (begins(line, "CLIPWRITE ")) {
        split_fields(rest(line, 10), f);
        positional_then_nonempty(f, 4);
        return done(Cmd::clipwrite, 32);
      }
      if (begins(line, "CLIPWATCH ")) {
        out.num1 = parse_int(rest(line, 10));
        return done(Cmd::clipwatch, 33);
      }
      if (begins(line, "COOKIES ")) return id_arg(8, true, Cmd::cookies, 40);
      if (begins(line, "CAPTURE ")) {
        word_rest(line, 8, false, a, b);
        out.id = a;
        if (find_space(line.substr(8)) == npos)
          out.text = "0";
        else
          out.text = b;
        return done(Cmd::capture, 51);
      }
      return Cmd::none;

    case 'D':
      if (begins(line, "DLG ")) {
        if (!word_rest(line, 4, true, a, b)) return Cmd::none;
        out.id = a;
        split_fields(b, f);  // field 0 is the kind
        return done(Cmd::dlg, 10);
      }
      if (is(line, "DRAGWIN") || begins(line, "DRAGWIN@")) {
        sv t = rest(line, 8);
        out.target = t.empty() ? sv("main") : t;
        return done(Cmd::dragwin, 30);
      }
      if (then_space_or_at(line, "DRAGOUT")) {
        sv args;
        if (line[7] == ' ') {
          args = rest(line, 8);
        } else {
          std::size_t sp = find_space(line, 8);
          if (sp == npos) return Cmd::none;
          args = rest(line, sp + 1);
        }
        split_fields(args, f);
        positional_then_nonempty(f, 1);
        return done(Cmd::dragout, 53);
      }
      return Cmd::none;

    case 'E':
      if (then_space_or_at(line, "EVAL")) {
        if (!target_at(line, 5, out.target, a)) return Cmd::none;
        out.text = unesc(a);
        return done(Cmd::eval, 2);
      }
      return Cmd::none;

    case 'F':
      if (begins(line, "FIND ")) {
        if (!word_rest(line, 5, true, a, b)) return Cmd::none;
        out.id = a;
        split_fields(b, f);
        out.text = field(f, 0);
        out.flag = field(f, 1) != "0";
        out.flag2 = field(f, 2) == "1";
        f.clear();
        return done(Cmd::find, 67);
      }
      return Cmd::none;

    case 'G':
      if (begins(line, "GET ")) return id_arg(4, true, Cmd::get, 27);
      return Cmd::none;

    case 'H':
      if (begins(line, "HKREG ")) {
        sv r = rest(line, 6);
        std::size_t sp = find_space(r);
        out.id = r.substr(0, sp);
        split_fields(sp == npos ? sv{} : r.substr(sp + 1), f);
        if (sp == npos || f.size() < 2) return Cmd::none;
        return done(Cmd::hkreg, 24);
      }
      if (begins(line, "HKUNREG ")) {
        out.id = rest(line, 8);
        return done(Cmd::hkunreg, 25);
      }
      return Cmd::none;

    case 'I':
      if (in_block() && parse_item_line(line)) return done(Cmd::block, 14);
      return Cmd::none;

    case 'K':
      if (begins(line, "KEYSTROKE ")) return id_arg(10, true, Cmd::keystroke, 34);
      return Cmd::none;

    case 'L':
      if (begins(line, "LOGIN ")) {
        if (!word_rest(line, 6, true, a, b)) {
          // No argument: answered at once on the reader thread.
          out.id = rest(line, 6);
          out.flag = true;
          return done(Cmd::login, 45);
        }
        out.id = a;
        out.text = b;
        return done(Cmd::login, 45);
      }
      return Cmd::none;

    case 'M':
      if (is(line, "MENUBEGIN") || begins(line, "MENUBEGIN@")) {
        menu_target_.assign(line.size() >= 11 ? rest(line, 10) : sv{});
        menus_.clear();
        builder_.reset();
        in_menu_ = true;
        return done(Cmd::block, 11);
      }
      if (begins(line, "MENURESET@")) {
        out.id = rest(line, 10);
        return done(Cmd::menureset, 12);
      }
      if (in_menu_ && (begins(line, "MENU ") || begins(line, "MENUROLE "))) {
        flush_top_menu();
        TopMenu m;
        if (begins(line, "MENU "))
          m.title.assign(rest(line, 5));
        else
          m.role.assign(rest(line, 9));
        menus_.push_back(std::move(m));
        return done(Cmd::block, 13);
      }
      if (is(line, "MENUEND")) {
        flush_top_menu();
        out.target = menu_target_;
        out.menus = menus_;
        out.has_block_ = true;
        in_menu_ = false;
        return done(Cmd::menuend, 15);
      }
      if (then_space_or_at(line, "MENUUPD")) {
        if (!target_at(line, 8, out.target, a, "")) return Cmd::none;
        fixed_fields(a, 4, f);
        return done(Cmd::menuupd, 26);
      }
      return Cmd::none;

    case 'N':
      if (begins(line, "NOTIFY ")) {
        split_fields(rest(line, 7), f);
        out.flag = field(f, 4) == "1";
        f.resize(6);
        f[5] = unesc(f[5]);
        return done(Cmd::notify, 28);
      }
      if (begins(line, "NAVR ")) return id_arg(5, true, Cmd::navr, 65);
      return Cmd::none;

    case 'O':
      if (begins(line, "OSA ") || begins(line, "OCR ")) return unsupported(4, 55);
      return Cmd::none;

    case 'P':
      if (begins(line, "PIPELOCK ")) {
        out.text = rest(line, 9);
        return done(Cmd::pipelock, 8);
      }
      if (begins(line, "PERMCHK ") || begins(line, "PERMREQ ")) return id_arg(8, true, Cmd::perm, 35);
      if (begins(line, "POWER ")) return id_arg(6, true, Cmd::power, 37);
      if (begins(line, "PROGRESS")) {
        out.real = line.size() > 9 ? parse_double(rest(line, 9)) : -1.0;
        return done(Cmd::progress, 43);
      }
      if (begins(line, "PDF ")) {
        out.target = "main";
        return id_arg(4, true, Cmd::pdf, 49);
      }
      if (begins(line, "PDF@")) {
        std::size_t sp1 = find_space(line, 4);
        if (sp1 == npos) return Cmd::none;
        std::size_t sp2 = find_space(line, sp1 + 1);
        if (sp2 == npos) return Cmd::none;
        out.target = line.substr(4, sp1 - 4);
        out.id = line.substr(sp1 + 1, sp2 - sp1 - 1);
        out.text = line.substr(sp2 + 1);
        return done(Cmd::pdf, 50);
      }
      if (begins(line, "PICKCOLOR ")) return unsupported(10, 58);
      if (is(line, "PRINT")) {
        out.target = "main";
        return done(Cmd::print, 62);
      }
      if (begins(line, "PRINT@")) {
        out.target = rest(line, 6);
        return done(Cmd::print, 63);
      }
      if (begins(line, "POPUPR ")) return id_arg(7, true, Cmd::popupr, 66);
      return Cmd::none;

    case 'Q':
      if (is(line, "QUIT")) return done(Cmd::quit, 69);
      return Cmd::none;

    case 'R':
      if (begins(line, "RET ")) {
        std::size_t sp1 = find_space(line, 4);
        if (sp1 == npos) return Cmd::none;
        std::size_t sp2 = find_space(line, sp1 + 1);
        if (sp2 == npos) return Cmd::none;
        out.id = line.substr(4, sp1 - 4);
        // The status is nearly always one digit.
        if (sp2 == sp1 + 2 && line[sp1 + 1] >= '0' && line[sp1 + 1] <= '9')
          out.num1 = line[sp1 + 1] - '0';
        else
          out.num1 = parse_int(line.substr(sp1 + 1, sp2 - sp1 - 1));
        out.text = line.substr(sp2 + 1);
        return done(Cmd::ret, 1);
      }
      if (in_block() && parse_item_line(line)) return done(Cmd::block, 14);
      if (then_space_or_at(line, "RESIZEWIN")) {
        if (!target_at(line, 10, out.target, a)) return Cmd::none;
        out.text = a;
        out.num1 = static_cast<int>(edge_from_name(a));
        return done(Cmd::resizewin, 31);
      }
      if (begins(line, "RECORD ")) return unsupported(7, 56);
      if (is(line, "RELOAD")) return done(Cmd::reload, 64);
      return Cmd::none;

    case 'S':
      if (begins(line, "SIZE@")) {
        if (!target_at(line, 5, out.target, a)) return Cmd::none;
        out.num1 = 600;
        out.num2 = 400;
        parse_two_ints(a, ' ', out.num1, out.num2);
        return done(Cmd::size, 5);
      }
      if (begins(line, "SIZE ")) {
        out.target = "main";
        out.num1 = 960;
        out.num2 = 640;
        parse_two_ints(rest(line, 5), ' ', out.num1, out.num2);
        return done(Cmd::size, 6);
      }
      if (in_block() && parse_item_line(line)) return done(Cmd::block, 14);
      if (begins(line, "SHELL ")) return id_arg(6, true, Cmd::shell, 36);
      if (is(line, "SOUND") || begins(line, "SOUND ")) {
        word_rest(line, 6, false, a, b);
        out.id = a;
        out.text = b;
        return done(Cmd::sound, 38);
      }
      if (begins(line, "SECRET ")) return id_arg(7, true, Cmd::secret, 39);
      if (is(line, "SAYSTOP")) return done(Cmd::saystop, 47);
      if (begins(line, "SAY ")) return id_arg(4, true, Cmd::say, 48);
      if (begins(line, "SPOTLIGHT ")) return unsupported(10, 58);
      if (begins(line, "STOPFIND ")) {
        out.id = rest(line, 9);
        return done(Cmd::stopfind, 68);
      }
      return Cmd::none;

    case 'T':
      if (begins(line, "TITLE@")) {
        if (!target_at(line, 6, out.target, a)) return Cmd::none;
        out.text = a;
        return done(Cmd::title, 3);
      }
      if (begins(line, "TITLE ")) {
        out.target = "main";
        out.text = rest(line, 6);
        return done(Cmd::title, 4);
      }
      if (begins(line, "TRAYBEGIN")) {
        tray_ = TrayHeader{};
        if (line.size() > 10) {
          split_fields(rest(line, 10), f);
          tray_.title.assign(field(f, 0));
          tray_.icon.assign(field(f, 1));
          tray_.templ.assign(field(f, 2));
          tray_.tooltip.assign(field(f, 3));
          tray_.primary_action = field(f, 4) == "1";
          f.clear();
        }
        builder_.reset();
        in_tray_ = true;
        return done(Cmd::block, 16);
      }
      if (is(line, "TRAYEND")) {
        out.items = builder_.take_bottom();
        out.tray = tray_;
        out.has_block_ = true;
        in_tray_ = false;
        return done(Cmd::trayend, 17);
      }
      if (is(line, "TRAYREMOVE")) return done(Cmd::trayremove, 18);
      if (begins(line, "THUMB ")) return id_arg(6, true, Cmd::thumb, 52);
      return Cmd::none;

    case 'V':
      if (begins(line, "VOICES ")) {
        out.id = rest(line, 7);
        return done(Cmd::voices, 46);
      }
      return Cmd::none;

    case 'W':
      if (begins(line, "WINOPEN ")) {
        split_fields(rest(line, 8), f);
        return done(Cmd::winopen, 7);
      }
      if (begins(line, "WINCLOSE ")) {
        out.id = rest(line, 9);
        return done(Cmd::winclose, 9);
      }
      if (then_space_or_at(line, "WINOP")) {
        if (!target_at(line, 6, out.target, a)) return Cmd::none;
        out.text = a;
        return done(Cmd::winop, 19);
      }
      if (begins(line, "WINCTRL ")) return unsupported(8, 57);
      return Cmd::none;

    default:
      return Cmd::none;
  }
}

}  // namespace velmor
