/*
 * Reads combinations such as "cmd+shift+k" in two independent ways. The menu reader strips leading
 * modifier words and keeps whatever remains as the key, so it rejects nothing. The combination
 * reader splits at every plus sign and demands exactly one key; resolve_key_combo then chains it
 * with the key name normalisation and the keysym lookup, and any step that fails gives nothing.
 * Lower-casing touches ASCII letters only, so the bytes of a longer UTF-8 character pass through
 * unchanged.
 */
#include "menus/keys.h"

#include <array>
#include <utility>

namespace velmor {

namespace {

using sv = std::string_view;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(sv s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// One pass is enough, as no name on the right also stands on the left. Both "delete" and "del"
// mean backspace here; the forward key is reached only as "forwarddelete".
constexpr std::array<std::pair<sv, sv>, 20> kNormal{{
    {"'", "quote"},        {",", "comma"},        {"-", "minus"},         {".", "period"},
    {"/", "slash"},        {";", "semicolon"},    {"=", "equal"},         {"[", "bracketleft"},
    {"\\", "backslash"},   {"]", "bracketright"}, {"`", "grave"},         {"enter", "return"},
    {"esc", "escape"},     {"delete", "backspace"}, {"del", "backspace"}, {"apostrophe", "quote"},
    {"equals", "equal"},   {"backtick", "grave"}, {"pgup", "pageup"},     {"pgdn", "pagedown"},
}};

constexpr std::array<std::pair<sv, std::uint32_t>, 27> kNamed{{
    {"enter", 0xff0d},       {"return", 0xff0d},      {"tab", 0xff09},       {"space", 0x20},
    {"esc", 0xff1b},         {"escape", 0xff1b},      {"backspace", 0xff08}, {"forwarddelete", 0xffff},
    {"up", 0xff52},          {"down", 0xff54},        {"left", 0xff51},      {"right", 0xff53},
    {"home", 0xff50},        {"end", 0xff57},         {"pageup", 0xff55},    {"pagedown", 0xff56},
    {"comma", 0x2c},         {"period", 0x2e},        {"minus", 0x2d},       {"equal", 0x3d},
    {"slash", 0x2f},         {"semicolon", 0x3b},     {"quote", 0x27},       {"backslash", 0x5c},
    {"grave", 0x60},         {"bracketleft", 0x5b},   {"bracketright", 0x5d},
}};

constexpr std::uint32_t kF1 = 0xffbe;

// The one code point of `s`, when `s` is exactly one UTF-8 character.
std::optional<std::uint32_t> single_code_point(sv s) {
  if (s.empty()) return std::nullopt;
  auto b = static_cast<unsigned char>(s[0]);
  // The lead byte's high bits give the length; 0 marks a continuation byte or an impossible lead.
  // Requiring the exact size refuses both a truncated character and a longer text.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || s.size() != len) return std::nullopt;
  // The shift leaves just the lead byte's payload bits. For the bytes c3 a9, len is 2, the mask is
  // 0x1f and cp starts at 3; the loop then makes (3 << 6) | 0x29 = 0xe9.
  std::uint32_t cp = len == 1 ? b : b & (0x7f >> len);
  for (std::size_t i = 1; i < len; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xc0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3f);
  }
  return cp;
}

// The keysym of one character: Latin-1 keysyms are the code points
// themselves, every other character has a Unicode keysym. Whether the
// keyboard can type it is the X server's keymap's affair.
std::optional<std::uint32_t> keysym_of_char(sv s) {
  auto cp = single_code_point(s);
  // Control characters, including DEL and the range 0x80 to 0x9f, have no keysym here.
  if (!cp || *cp < 0x20 || (*cp >= 0x7f && *cp < 0xa0)) return std::nullopt;
  if (*cp <= 0xff) return *cp;
  if (*cp > 0x10ffff) return std::nullopt;
  return 0x01000000u + *cp;
}

}  // namespace

MenuAccel read_menu_accel(sv text) {
  MenuAccel a;
  a.key = std::string(text);
  for (;;) {
    std::size_t plus = a.key.find('+');
    // A plus sign in front is the key itself: "cmd++" loses "cmd+" and leaves "+".
    if (plus == std::string::npos || plus == 0) break;
    std::string word = lowered(sv(a.key).substr(0, plus));
    if (word == "alt" || word == "opt" || word == "option") {
      a.alt = true;
    } else if (word == "shift") {
      // The other words, Ctrl and its synonyms, are dropped without a flag because Ctrl is
      // implied. An unknown word ends the loop and stays in the key, so "foo+k" is kept whole.
      a.shift = true;
    } else if (word != "ctrl" && word != "control" && word != "cmd" && word != "command" && word != "meta" &&
               word != "super") {
      break;
    }
    a.key.erase(0, plus + 1);
  }
  // A capital letter implies Shift, so "cmd+K" equals "cmd+shift+K". The key keeps its case;
  // menu_accel_text and match_accel allow for that.
  if (a.key.size() == 1 && a.key[0] >= 'A' && a.key[0] <= 'Z') a.shift = true;
  return a;
}

std::string menu_accel_text(const MenuAccel& a) {
  if (a.key.empty()) return {};
  std::string t = "\tCtrl+";
  if (a.alt) t += "Alt+";
  if (a.shift) t += "Shift+";
  t += a.key;
  // Indexes the key's first character, which exists because an empty key returned above.
  char& first = t[t.size() - a.key.size()];
  if (first >= 'a' && first <= 'z') first = char(first - 'a' + 'A');
  return t;
}

std::string normalise_key_name(sv piece) {
  for (auto& [from, to] : kNormal)
    if (piece == from) return std::string(to);
  return std::string(piece);
}

KeyCombo read_key_combo(sv text) {
  KeyCombo c;
  int keys = 0;
  bool empty_piece = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    std::string piece = lowered(text.substr(start, plus == sv::npos ? sv::npos : plus - start));
    // A leading, trailing or doubled plus sign makes the combination invalid, so the plus key
    // cannot be written as "ctrl++".
    if (piece.empty()) {
      empty_piece = true;
    } else if (piece == "cmd" || piece == "command" || piece == "meta" || piece == "ctrl" || piece == "control") {
      c.ctrl = true;
    } else if (piece == "alt" || piece == "opt" || piece == "option") {
      c.alt = true;
    } else if (piece == "shift") {
      c.shift = true;
    } else if (piece == "win" || piece == "super") {
      // Unlike the menu reader, which folds "super" into the implied Ctrl, this one keeps it as a
      // modifier of its own.
      c.win = true;
    } else {
      // A second key overwrites the first, but the count then makes the result invalid.
      c.key = normalise_key_name(piece);
      ++keys;
    }
    if (plus == sv::npos) break;
    start = plus + 1;
  }
  c.valid = keys == 1 && !empty_piece;
  if (!c.valid) c.key.clear();
  return c;
}

std::optional<std::uint32_t> keysym_of_name(sv name_in) {
  std::string name = lowered(name_in);
  if (name.size() == 1) {
    char ch = name[0];
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return std::uint32_t(static_cast<unsigned char>(ch));
  }
  // Handles any other single character, including punctuation that has not been normalised. It is
  // tested before the F-keys, so a lone "f" has already been taken as a letter.
  if (single_code_point(name)) return keysym_of_char(name);
  if ((name.size() == 2 || name.size() == 3) && name[0] == 'f') {
    int n = 0;
    bool digits = true;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') digits = false;
      n = n * 10 + (name[i] - '0');
    }
    // "f12" gives 0xffbe + 11 = 0xffc9. Numbers outside 1 to 24 fall through to the table and find
    // nothing there.
    if (digits && n >= 1 && n <= 24) return kF1 + std::uint32_t(n - 1);
  }
  for (auto& [n, sym] : kNamed)
    if (name == n) return sym;
  return std::nullopt;
}

std::optional<ResolvedCombo> resolve_key_combo(sv text) {
  KeyCombo c = read_key_combo(text);
  if (!c.valid) return std::nullopt;
  auto sym = keysym_of_name(c.key);
  if (!sym || *sym == 0) return std::nullopt;
  ResolvedCombo r;
  r.key = *sym;
  // The keysym list and the mask must agree: typing a combination presses the list, while grabs
  // and portal triggers use the mask.
  if (c.ctrl) r.modifiers.push_back(keysym::control_l), r.mask |= mod_ctrl;
  if (c.alt) r.modifiers.push_back(keysym::alt_l), r.mask |= mod_alt;
  if (c.shift) r.modifiers.push_back(keysym::shift_l), r.mask |= mod_shift;
  if (c.win) r.modifiers.push_back(keysym::super_l), r.mask |= mod_win;
  return r;
}

char accel_key_of_keysym(std::uint32_t sym) {
  if (sym >= 'a' && sym <= 'z') return char(sym);
  if (sym >= 'A' && sym <= 'Z') return char(sym - 'A' + 'a');
  if (sym >= '0' && sym <= '9') return char(sym);
  return 0;
}

}  // namespace velmor
