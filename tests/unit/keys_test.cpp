// The two key readers: menu accelerators with their menu text, and key
// combinations resolved to X11 keysyms and the hotkey modifier mask.
#include "menus/keys.h"

#include <gtest/gtest.h>

using namespace velmor;

// Ctrl is implied: "k" and "ctrl+k" read the same, and non-empty text starts with it. A capital
// letter implies shift, so "cmd+K" shows Ctrl+Shift+K. "super" is dropped, but "win" is not a
// modifier here and stays in the key.
TEST(MenuAccel, ReadsModifiersAndShowsText) {
  struct Case {
    const char* in;
    const char* key;
    bool alt, shift;
    const char* text;
  } cases[] = {
      {"cmd+shift+k", "k", false, true, "\tCtrl+Shift+K"},
      {"cmd+k", "k", false, false, "\tCtrl+K"},
      {"ctrl+k", "k", false, false, "\tCtrl+K"},
      {"k", "k", false, false, "\tCtrl+K"},
      {"cmd+K", "K", false, true, "\tCtrl+Shift+K"},
      {"alt+f4", "f4", true, false, "\tCtrl+Alt+F4"},
      {"alt+shift+1", "1", true, true, "\tCtrl+Alt+Shift+1"},
      {"win+k", "win+k", false, false, "\tCtrl+Win+k"},
      {"super+k", "k", false, false, "\tCtrl+K"},
      {"ctrl++", "+", false, false, "\tCtrl++"},
      {"ctrl+pageup", "pageup", false, false, "\tCtrl+Pageup"},
      {"Option+Meta+x", "x", true, false, "\tCtrl+Alt+X"},
      {"+x", "+x", false, false, "\tCtrl++x"},
      {"", "", false, false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    MenuAccel a = read_menu_accel(c.in);
    EXPECT_EQ(a.key, c.key);
    EXPECT_EQ(a.alt, c.alt);
    EXPECT_EQ(a.shift, c.shift);
    EXPECT_EQ(menu_accel_text(a), c.text);
  }
}

// The mask adds alt 1, ctrl 2, shift 4 and super 8, so ctrl+shift is 6 and all four make 15.
// Modifiers come out in the order control, alt, shift, super, however they were typed.
TEST(KeyCombo, ResolvesToKeysymsAndMask) {
  struct Case {
    const char* in;
    std::vector<std::uint32_t> mods;
    // Function keys count up from F1 at 0xffbe, so F5 is 0xffbe + 4 = 0xffc2. Latin-1 characters
    // are their own keysym, as é is 0xe9; € lies beyond them and gets 0x01000000 + 0x20ac.
    std::uint32_t key;
    unsigned mask;
  } cases[] = {
      {"ctrl+shift+k", {keysym::control_l, keysym::shift_l}, 'k', 6},
      {"cmd+shift+k", {keysym::control_l, keysym::shift_l}, 'k', 6},
      {"super+k", {keysym::super_l}, 'k', 8},
      {"Win+Alt+Shift+Ctrl+A", {keysym::control_l, keysym::alt_l, keysym::shift_l, keysym::super_l}, 'a', 15},
      {"ctrl+v", {keysym::control_l}, 'v', 2},
      {"f24", {}, 0xffbe + 23, 0},
      {"F5", {}, 0xffc2, 0},
      {"delete", {}, 0xff08, 0},
      {"forwarddelete", {}, 0xffff, 0},
      {"alt+enter", {keysym::alt_l}, 0xff0d, 1},
      {"esc", {}, 0xff1b, 0},
      {"pgdn", {}, 0xff56, 0},
      {"ctrl+,", {keysym::control_l}, ',', 2},
      {"ctrl+=", {keysym::control_l}, '=', 2},
      {"ctrl+backtick", {keysym::control_l}, '`', 2},
      {"shift+!", {keysym::shift_l}, '!', 4},
      {"ctrl+7", {keysym::control_l}, '7', 2},
      {"ctrl+é", {keysym::control_l}, 0xe9, 2},
      {"ctrl+€", {keysym::control_l}, 0x010020ac, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = resolve_key_combo(c.in);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->modifiers, c.mods);
    EXPECT_EQ(r->key, c.key);
    EXPECT_EQ(r->mask, c.mask);
  }
}

// A combination needs exactly one known key, with function keys limited to F1 through F24.
// "ctrl++" is refused here although the menu reader takes it as the plus key.
TEST(KeyCombo, RefusesWhatDoesNotResolve) {
  for (const char* in : {"ctrl+a+b", "ctrl++", "", "ctrl+shift", "f25", "f0", "ctrl+nosuchkey", "ctrl+", "+k",
                         "ctrl+f1x", "ctrl+\x01", "ctrl+\xff"}) {
    SCOPED_TRACE(in);
    EXPECT_FALSE(resolve_key_combo(in));
  }
  // An invalid combination leaves the key empty rather than holding "a" or "b".
  KeyCombo c = read_key_combo("ctrl+a+b");
  EXPECT_FALSE(c.valid);
  EXPECT_EQ(c.key, "");
}

// Aliases fold into one name before lookup. "del" means backspace, in line with "delete" resolving
// to 0xff08 above; the forward key has its own name.
TEST(KeyCombo, NormalisesKeyNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"'", "quote"},  {"\\", "backslash"}, {"del", "backspace"}, {"enter", "return"},
               {"equals", "equal"}, {"[", "bracketleft"}, {"pgup", "pageup"}, {"q", "q"}};
  for (auto& c : cases) EXPECT_EQ(normalise_key_name(c.in), c.out) << c.in;
  EXPECT_EQ(read_key_combo("CTRL+Esc").key, "escape");
}

// Capitals fold to lower case, and 0 means the keysym is neither a letter nor a digit.
TEST(AccelKey, LettersAndDigitsOnly) {
  EXPECT_EQ(accel_key_of_keysym('k'), 'k');
  EXPECT_EQ(accel_key_of_keysym('K'), 'k');
  EXPECT_EQ(accel_key_of_keysym('5'), '5');
  EXPECT_EQ(accel_key_of_keysym(0xffc2), 0);  // F5
  EXPECT_EQ(accel_key_of_keysym('!'), 0);
}
