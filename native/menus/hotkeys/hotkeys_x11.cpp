#include "menus/hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "launcher/dispatcher.h"
#include "launcher/json_writer.h"
#include "launcher/transport.h"
#include "system/portal_dbus.h"
#include "menus/hotkeys/answers.h"
#include "menus/hotkeys/hotkeys_portal.h"
#include "menus/hotkeys/rows.h"
#include "menus/keys.h"

namespace velmor {

namespace {


void ungrab_key(Display* dpy, KeyCode keycode, unsigned mods);
bool grab_key(Display* dpy, KeyCode keycode, unsigned mods);

// A row of the hotkey table. It owns its key grabs: they go with it.
struct Hotkey {
  Hotkey(std::string n, Display* d, KeyCode k, unsigned m) : name(std::move(n)), dpy(d), keycode(k), mods(m) {}
  Hotkey(Hotkey&& o) noexcept
      : name(std::move(o.name)), dpy(std::exchange(o.dpy, nullptr)), keycode(o.keycode), mods(o.mods),
        grabbed(std::exchange(o.grabbed, false)), held(o.held) {}
  Hotkey& operator=(Hotkey&&) = delete;
  ~Hotkey() {
    if (dpy && grabbed) ungrab_key(dpy, keycode, mods);
  }
  bool grab() { return grabbed = grab_key(dpy, keycode, mods); }

  std::string name;
  Display* dpy = nullptr;
  KeyCode keycode = 0;
  unsigned mods = 0;     // X modifier mask
  bool grabbed = false;
  bool held = false;     // pressed and not yet released: no repeats
};

struct Hotkeys {
  int next_id = 1;                // one per registration attempt, never reused
  std::map<int, Hotkey> table;    // by id
  bool filtering = false;
};

Hotkeys& hotkeys() {
  static Hotkeys h;
  return h;
}

Display* x_display() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_xdisplay(d) : nullptr;
}

// The modifier bit that a key (Num_Lock, Super_L...) sets, or `fallback`.
unsigned modifier_of(Display* dpy, KeySym sym, unsigned fallback) {
  KeyCode kc = XKeysymToKeycode(dpy, sym);
  XModifierKeymap* map = XGetModifierMapping(dpy);
  unsigned mask = 0;
  if (map && kc) {
    for (int m = 0; m < 8 && !mask; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[m * map->max_keypermod + k] == kc) {
          mask = 1u << m;
          break;
        }
  }
  if (map) XFreeModifiermap(map);
  return mask ? mask : fallback;
}

// The lock keys that must not stop a hotkey: Caps Lock, Num Lock and
// Scroll Lock, in every combination.
std::vector<unsigned> lock_variants(Display* dpy) {
  unsigned locks[] = {LockMask, modifier_of(dpy, XK_Num_Lock, 0), modifier_of(dpy, XK_Scroll_Lock, 0)};
  std::vector<unsigned> out;
  for (unsigned bits = 0; bits < 8; ++bits) {
    unsigned m = 0;
    for (int i = 0; i < 3; ++i)
      if (bits & (1u << i)) m |= locks[i];
    bool seen = false;
    for (unsigned o : out) seen = seen || o == m;
    if (!seen) out.push_back(m);
  }
  return out;
}

unsigned lock_mask(Display* dpy) {
  unsigned all = 0;
  for (unsigned v : lock_variants(dpy)) all |= v;
  return all;
}

unsigned x_mods(Display* dpy, unsigned bits) {
  unsigned m = 0;
  if (bits & mod_ctrl) m |= ControlMask;
  if (bits & mod_alt) m |= modifier_of(dpy, XK_Alt_L, Mod1Mask);
  if (bits & mod_shift) m |= ShiftMask;
  if (bits & mod_win) m |= modifier_of(dpy, XK_Super_L, Mod4Mask);
  return m;
}

void ungrab_key(Display* dpy, KeyCode keycode, unsigned mods) {
  Window root = DefaultRootWindow(dpy);
  for (unsigned v : lock_variants(dpy)) XUngrabKey(dpy, keycode, mods | v, root);
  XFlush(dpy);
}

// Grabs every lock variant; all or none.
bool grab_key(Display* dpy, KeyCode keycode, unsigned mods) {
  GdkDisplay* gd = gdk_display_get_default();
  Window root = DefaultRootWindow(dpy);
  gdk_x11_display_error_trap_push(gd);
  for (unsigned v : lock_variants(dpy)) XGrabKey(dpy, keycode, mods | v, root, False, GrabModeAsync, GrabModeAsync);
  if (gdk_x11_display_error_trap_pop(gd) == 0) return true;
  gdk_x11_display_error_trap_push(gd);
  ungrab_key(dpy, keycode, mods);
  gdk_x11_display_error_trap_pop_ignored(gd);
  return false;
}

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  Display* dpy = ev->xkey.display;
  if (ev->xkey.window != DefaultRootWindow(dpy)) return GDK_FILTER_CONTINUE;
  unsigned relevant = ev->xkey.state & ~lock_mask(dpy) & (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask |
                                                           Mod4Mask | Mod5Mask);
  for (auto& [id, h] : hotkeys().table) {
    if (h.keycode != ev->xkey.keycode) continue;
    if (ev->type == KeyRelease) {
      h.held = false;
      continue;
    }
    if (h.mods != relevant || h.held) continue;
    h.held = true;
    send_event({"HOTKEY ", h.name});
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

void start_filter(Display* dpy) {
  Hotkeys& hk = hotkeys();
  if (hk.filtering) return;
  hk.filtering = true;
  // Held keys report no repeated releases, so a held hotkey fires once.
  XkbSetDetectableAutoRepeat(dpy, True, nullptr);
  gdk_window_add_filter(nullptr, &on_x_event, nullptr);
}

// HKREG, and HKUNREG (`registering` false): rows of the name go first.
void register_hotkey(std::string_view reply_id, std::string_view name, std::string_view combo, bool registering) {
  Hotkeys& hk = hotkeys();
  Display* dpy = x_display();
  for (auto it = hk.table.begin(); it != hk.table.end();) {
    if (it->second.name == name) {
      it = hk.table.erase(it);
    } else {
      ++it;
    }
  }
  // An HKREG with an empty combination is answered as unresolved, so the
  // backend is never left waiting.
  if (!registering) return;

  const char* error = nullptr;
  auto r = resolve_key_combo(combo);
  KeyCode kc = r && dpy ? XKeysymToKeycode(dpy, r->key) : 0;
  if (r && !dpy) {
    // Native Wayland without the shortcuts portal: nothing can grab keys.
    error = kHotkeyRefused;
  } else if (!r || !kc) {
    error = kHotkeyUnresolved;
  } else {
    int id = hk.next_id++;
    Hotkey h(std::string(name), dpy, kc, x_mods(dpy, r->mask));
    start_filter(dpy);
    // Like a grab another client holds: one combination, one hotkey.
    bool ours = false;
    for (auto& [other_id, o] : hk.table) ours = ours || (o.keycode == h.keycode && o.mods == h.mods);
    if (!ours && h.grab())
      hk.table.emplace(id, std::move(h));
    else
      error = kHotkeyRefused;
  }
  answer_hkreg(reply_id, combo, error);
}

}  // namespace

// On a Wayland desktop the portal sees every application's keys; X11 grabs
// and XTest only reach XWayland clients, so they are the fallback there.
void on_hkreg(Engine*, Command& r) {
  const auto& a = r.args<HotkeyArgs>();
  if (portal::wayland_session()) {
    portal_register_hotkey(a.id, a.name, a.combo, true, &register_hotkey);
    return;
  }
  register_hotkey(a.id, a.name, a.combo, true);
}

void on_hkunreg(Engine*, Command& r) {
  std::string_view name = r.args<HotkeyRemoveArgs>().name;
  if (portal::wayland_session()) {
    portal_register_hotkey({}, name, {}, false, &register_hotkey);
    return;
  }
  register_hotkey({}, name, {}, false);
}

void on_keystroke(Engine*, Command& r) {
  const auto& a = r.args<KeystrokeArgs>();
  if (portal::wayland_session()) {
    portal_type_keystroke(a.id, a.combo, &type_key_combo);
    return;
  }
  reply(a.id, type_key_combo(a.combo) ? kKeystrokeTyped : kKeystrokeNotTyped);
}

bool type_key_combo(std::string_view combo) {
  Display* dpy = x_display();
  auto r = resolve_key_combo(combo);
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!dpy || !r || !XTestQueryExtension(dpy, &ev, &err, &major, &minor)) return false;
  std::vector<KeyCode> mods;
  for (auto sym : r->modifiers) mods.push_back(XKeysymToKeycode(dpy, sym));
  KeyCode key = XKeysymToKeycode(dpy, r->key);
  if (!key) return false;
  for (KeyCode m : mods)
    if (!m) return false;
  // Every event goes out in one flush, so no other input comes between.
  int built = 0, sent = 0;
  auto fake = [&](KeyCode kc, bool down) {
    ++built;
    if (XTestFakeKeyEvent(dpy, kc, down ? True : False, CurrentTime)) ++sent;
  };
  for (KeyCode m : mods) fake(m, true);
  fake(key, true);
  fake(key, false);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) fake(*it, false);
  XFlush(dpy);
  return sent == built;
}

}  // namespace velmor
