/*
 * Turns a resolved key combination into portal trigger text, modifier prefixes first and the key's
 * name last. The name comes from the first step that fits: a letter or digit as itself, the table
 * of names, the F-key range, then a "U" code point. A keysym that fits none of them gives nothing,
 * and then the whole combination gives nothing too.
 */
#include "menus/hotkeys/portal_trigger.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

namespace velmor {

namespace {

// The keys the combination reader names (keys.cpp), by their keysym.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 25> kNames{{
    {0x20, "space"},        {0xff0d, "Return"},     {0xff09, "Tab"},          {0xff1b, "Escape"},
    {0xff08, "BackSpace"},  {0xffff, "Delete"},     {0xff52, "Up"},           {0xff54, "Down"},
    {0xff51, "Left"},       {0xff53, "Right"},      {0xff50, "Home"},         {0xff57, "End"},
    {0xff55, "Page_Up"},    {0xff56, "Page_Down"},  {0x2c, "comma"},          {0x2e, "period"},
    {0x2d, "minus"},        {0x3d, "equal"},        {0x2f, "slash"},          {0x3b, "semicolon"},
    {0x27, "apostrophe"},   {0x5c, "backslash"},    {0x60, "grave"},          {0x5b, "bracketleft"},
    {0x5d, "bracketright"},
}};

constexpr std::uint32_t kF1 = 0xffbe, kF24 = kF1 + 23;
constexpr std::uint32_t kUnicode = 0x01000000;

}  // namespace

std::optional<std::string> keysym_trigger_name(std::uint32_t sym) {
  if ((sym >= 'a' && sym <= 'z') || (sym >= 'A' && sym <= 'Z') || (sym >= '0' && sym <= '9'))
    return std::string(1, static_cast<char>(sym));
  // Must come before the code point fallback, which would also accept most of these: 0x2c would
  // become "U002C" instead of "comma".
  for (auto& [s, name] : kNames)
    if (s == sym) return std::string(name);
  // 0xffc1 - 0xffbe + 1 = 4, so that keysym becomes "F4".
  if (sym >= kF1 && sym <= kF24) return "F" + std::to_string(sym - kF1 + 1);
  // Any other character: xkbcommon reads "U" and its code point in hex
  // (Latin-1 keysyms are their code points).
  std::uint32_t cp = 0;
  if ((sym > 0x20 && sym < 0x7f) || (sym >= 0xa0 && sym <= 0xff)) {
    cp = sym;
  } else if (sym > kUnicode + 0xff && sym <= kUnicode + 0x10ffff) {
    // Undoes the offset that keys.cpp adds: 0x010020ac gives 0x20ac, hence "U20AC".
    cp = sym - kUnicode;
  } else {
    return std::nullopt;
  }
  char buf[16];
  // Pads to four digits but does not cut longer ones; the largest, "U10FFFF", still fits the
  // buffer.
  std::snprintf(buf, sizeof buf, "U%04X", static_cast<unsigned>(cp));
  return std::string(buf);
}

std::optional<std::string> portal_trigger(const ResolvedCombo& c) {
  auto key = keysym_trigger_name(c.key);
  if (!key) return std::nullopt;
  std::string out;
  if (c.mask & mod_ctrl) out += "CTRL+";
  if (c.mask & mod_alt) out += "ALT+";
  if (c.mask & mod_shift) out += "SHIFT+";
  if (c.mask & mod_win) out += "LOGO+";
  return out + *key;
}

}  // namespace velmor
