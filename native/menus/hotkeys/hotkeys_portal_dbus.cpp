// HKREG/HKUNREG through org.freedesktop.portal.GlobalShortcuts (one session
// per launcher, the whole table bound at every change, Activated -> HOTKEY)
// and KEYSTROKE through org.freedesktop.portal.RemoteDesktop (a keyboard
// session started once per run, NotifyKeyboardKeysym presses and releases).
#include <gio/gio.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/json_writer.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "launcher/transport.h"
#include "menus/hotkeys/answers.h"
#include "menus/hotkeys/hotkeys_portal.h"
#include "menus/hotkeys/portal_trigger.h"
#include "menus/keys.h"
#include "system/portal.h"
#include "system/portal_dbus.h"

namespace velmor {

namespace {

// --- global shortcuts ---

struct Shortcut {
  std::string name;     // what HOTKEY carries
  std::string trigger;  // "CTRL+SHIFT+k"
};

// One HKREG, HKUNREG or rebind waiting its turn. It owns its strings, because the work ends in
// callbacks that can run after the caller's string views are gone.
struct HotkeyOp {
  std::string reply_id, name, combo;
  bool registering = false;
  HotkeyFallback x11 = nullptr;
  bool rebind = false;  // the whole table again, for a portal that restarted; answers nothing
};

// `creating` lets later callers join the wait instead of making a second session; a closed or
// failed session goes back to `none`.
enum class SessionState { none, creating, ready };

// The hotkey state, touched on the UI thread without a lock. The table is what should be bound, so
// during a bind it can hold a row the portal has not accepted yet.
struct Shortcuts {
  SessionState session = SessionState::none;
  // Empty unless the session is ready.
  std::string handle;
  std::vector<std::function<void(bool)>> on_session;
  unsigned closed = 0;     // the session's Closed subscription
  unsigned activated = 0;  // Activated, for every session of ours
  int next_id = 1;         // one per registration attempt, never reused
  std::map<int, Shortcut> table;  // by id
  std::deque<HotkeyOp> queue;     // one at a time: each binds the whole table
  // Set by pump(), cleared by op_done(). A path through an operation that misses op_done() would
  // stall the queue for good.
  bool busy = false;
};

Shortcuts& shortcuts() {
  static Shortcuts s;
  return s;
}

// Id 3 becomes "hotkey3". The same text is sent when binding, looked for in the portal's answer
// and matched in Activated, so the three must agree.
std::string shortcut_id(int id) { return "hotkey" + std::to_string(id); }

// The type is checked before unpacking because g_variant_get requires a matching format. The two
// strings are borrowed from `params` and need no free.
void on_activated(GVariant* params) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  g_variant_get(params, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
  Shortcuts& s = shortcuts();
  // The subscription is not tied to one session, so a signal from a session already given up is
  // dropped here.
  if (s.handle != session) return;
  for (auto& [n, sc] : s.table)
    if (shortcut_id(n) == id) {
      send_event({"HOTKEY ", sc.name});
      return;
    }
}

// Also called directly, with a null argument, when a session is found or presumed dead. The table
// stays as it is, so the next bind sends its rows to the new session.
void on_session_closed(GVariant*) {
  Shortcuts& s = shortcuts();
  portal::unsubscribe(s.closed);
  s.closed = 0;
  s.session = SessionState::none;
  s.handle.clear();
}

void finish_session(bool ok) {
  Shortcuts& s = shortcuts();
  // The list is emptied before the callbacks run: one of them may finish its operation and start
  // the next, which can call with_session() and would otherwise change the vector being walked.
  auto waiting = std::move(s.on_session);
  s.on_session.clear();
  for (auto& w : waiting) w(ok);
}

// done(true) once the one session of this launcher exists.
void with_session(std::function<void(bool)> done) {
  Shortcuts& s = shortcuts();
  // With a session at hand `done` runs before with_session() returns; otherwise it runs from the
  // portal's callback.
  if (s.session == SessionState::ready) {
    done(true);
    return;
  }
  s.on_session.push_back(std::move(done));
  if (s.session == SessionState::creating) return;
  s.session = SessionState::creating;
  // Subscribed once and kept across sessions; on_activated() tells them apart by the handle.
  if (!s.activated) s.activated = portal::subscribe(portal::kGlobalShortcuts, "Activated", portal::kDesktopPath,
                                                   &on_activated);
  portal::create_session(portal::kGlobalShortcuts, [](const std::string& handle) {
    Shortcuts& st = shortcuts();
    if (handle.empty()) {
      debug_log("launcher: no global-shortcuts session\n");
      // Reset before the waiters run, so that an operation they start tries to create a session
      // again instead of waiting for this one.
      st.session = SessionState::none;
      finish_session(false);
      return;
    }
    // Handle and state come before finish_session(), since the waiters go straight on to bind with
    // this handle.
    st.handle = handle;
    st.session = SessionState::ready;
    st.closed = portal::subscribe(portal::kSession, "Closed", handle, &on_session_closed);
    finish_session(true);
  });
}

using OnBound = std::function<void(std::optional<std::set<std::string>>)>;

// Binds the whole table; done(the ids the portal bound), or nothing when
// the portal refused the call. A Response without a list binds them all.
// A session the desktop closed before its Closed signal reached us is made
// again, once.
void bind_table(OnBound done, bool again = false) {
  // The ids as they stand at the call, kept for a Response that carries no list.
  std::set<std::string> asked;
  for (auto& [id, sc] : shortcuts().table) asked.insert(shortcut_id(id));
  portal::request(
      portal::kGlobalShortcuts, "BindShortcuts",
      [](const std::string& tok) {
        const Shortcuts& s = shortcuts();
        GVariantBuilder list;
        // The full type is given because the table may be empty, after the last hotkey went: GLib
        // cannot infer the type of an empty array.
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        for (auto& [id, sc] : s.table) {
          GVariantBuilder props;
          g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
          // GVariant strings must be valid UTF-8, which a name from the backend need not be. Only
          // the description is repaired; HOTKEY still carries the name unchanged.
          g_variant_builder_add(&props, "{sv}", "description",
                                g_variant_new_string(utf8_replace_invalid(sc.name).c_str()));
          g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(sc.trigger.c_str()));
          g_variant_builder_add(&list, "(s@a{sv})", shortcut_id(id).c_str(), g_variant_builder_end(&props));
        }
        return g_variant_new("(o@a(sa{sv})s@a{sv})", s.handle.c_str(), g_variant_builder_end(&list),
                             portal::parent_window().c_str(),
                             portal::options(tok));
      },
      [asked, done = std::move(done), again](std::uint32_t code, GVariant* results) {
        // No answer is taken as a dead session: it is forgotten, a new one is made and the table
        // bound there. `again` is then true, so a second silence falls through to the refusal
        // below instead of looping.
        if (code == portal::unanswered && !again) {
          on_session_closed(nullptr);
          with_session([done](bool ok) {
            if (ok) bind_table(done, true);
            else done(std::nullopt);
          });
          return;
        }
        if (code != portal::success) {
          done(std::nullopt);
          return;
        }
        // Null when the key is missing or has another type; both count as everything bound. An
        // empty list is different: it yields an empty set, meaning nothing was bound.
        GVariantRef bound(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
        if (!bound) {
          done(asked);
          return;
        }
        std::set<std::string> ids;
        GVariantIter it;
        g_variant_iter_init(&it, bound.get());
        const gchar* id = nullptr;
        while (g_variant_iter_next(&it, "(&s@a{sv})", &id, nullptr)) ids.insert(id);
        done(std::move(ids));
      });
}

void pump();

// The last step of an operation. `busy` must be cleared first, or pump() would return at once; the
// next operation may start, and even finish, inside this call.
void op_done() {
  shortcuts().busy = false;
  pump();
}

// A null `error` means success. HKUNREG gets no answer on the portal path, so this is called for
// registrations alone.
void answer(const HotkeyOp& op, const char* error) { answer_hkreg(op.reply_id, op.combo, error); }

// What the portal no longer binds is no longer a hotkey.
void keep_bound(const std::optional<std::set<std::string>>& bound) {
  // With rows 1 and 4 and a bound set of just "hotkey4", row 1 is dropped and row 4 stays. Without
  // a set, as after a refused call, the whole table goes.
  auto& table = shortcuts().table;
  for (auto it = table.begin(); it != table.end();) {
    if (bound && bound->count(shortcut_id(it->first))) {
      ++it;
      continue;
    }
    std::fprintf(stderr, "launcher: hotkey %s is no longer bound\n", it->second.name.c_str());
    it = table.erase(it);
  }
}

// Rows of the name go first, as with the X11 grabs.
void run_op(const HotkeyOp& op) {
  // Needs a ready session. `op` belongs to the caller's callback and may be gone when the portal
  // answers, so the bind callback below captures a copy.
  Shortcuts& s = shortcuts();
  if (op.rebind) {
    if (s.table.empty()) return op_done();
    return bind_table([](std::optional<std::set<std::string>> bound) {
      keep_bound(bound);
      op_done();
    });
  }
  bool removed = false;
  for (auto it = s.table.begin(); it != s.table.end();) {
    if (it->second.name == op.name) {
      it = s.table.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  // Ends an operation that binds nothing new: the table is bound again
  // only when rows went.
  auto end_without_new = [removed] {
    // The portal holds the removed rows until it receives a table without them. The result is
    // ignored: the operation was answered before, or needs no answer.
    if (removed) bind_table([](auto) { op_done(); });
    else op_done();
  };
  // An HKUNREG for an unknown name removed nothing and so ends without a bind.
  if (!op.registering) return end_without_new();
  auto combo = resolve_key_combo(op.combo);
  std::optional<std::string> trigger = combo ? portal_trigger(*combo) : std::nullopt;
  // The old row of this name is already gone here: a hotkey re-registered with an unusable
  // combination is lost, and the table is bound again without it.
  if (!trigger) {
    answer(op, kHotkeyUnresolved);
    return end_without_new();
  }
  const int id = s.next_id++;
  // One combination, one hotkey.
  for (auto& [other, sc] : s.table)
    if (sc.trigger == *trigger) {
      // Re-registering a name with its own combination does not end here, because its old row was
      // erased above. A match therefore belongs to another name.
      answer(op, kHotkeyRefused);
      return end_without_new();
    }
  // The row goes in before the bind, because bind_table() reads the table; it is taken out again
  // when the portal does not list its id.
  s.table.emplace(id, Shortcut{op.name, *trigger});
  bind_table([op, id](std::optional<std::set<std::string>> bound) {
    const bool ok = bound && bound->count(shortcut_id(id));
    if (!ok) shortcuts().table.erase(id);
    answer(op, ok ? nullptr : kHotkeyRefused);
    op_done();
  });
}

void pump() {
  Shortcuts& s = shortcuts();
  if (s.busy || s.queue.empty()) return;
  // Set before asking, as the answer may come later: a pump() in between must not start a second
  // operation. The operation itself stays in the queue until the callback takes it.
  s.busy = true;
  portal::when_available(portal::kGlobalShortcuts, [](bool offered) {
    Shortcuts& st = shortcuts();
    HotkeyOp op = std::move(st.queue.front());
    st.queue.pop_front();
    if (!offered) {
      // A rebind has no X11 function to call, so its rows are given up instead.
      if (op.rebind) keep_bound(std::nullopt);
      else op.x11(op.reply_id, op.name, op.combo, op.registering);
      op_done();
      return;
    }
    with_session([op = std::move(op)](bool ok) {
      if (ok) {
        run_op(op);
        return;
      }
      // No session: nothing of ours is bound anywhere.
      if (op.rebind) {
        keep_bound(std::nullopt);
        op_done();
        return;
      }
      // The same removal as in run_op(), so that a later bind does not bring back a hotkey the
      // backend has removed or replaced. Rows of other names stay for the next session.
      Shortcuts& st2 = shortcuts();
      for (auto it = st2.table.begin(); it != st2.table.end();)
        it = it->second.name == op.name ? st2.table.erase(it) : std::next(it);
      if (op.registering) {
        answer(op, resolve_key_combo(op.combo) ? kHotkeyRefused : kHotkeyUnresolved);
      }
      op_done();
    });
  });
}

// --- the keyboard of a remote-desktop session ---

enum class KeyboardState { none, starting, ready, refused };

// Serves both as the device type asked for and as the bit tested in what Start grants.
constexpr std::uint32_t kKeyboardDevice = 1;

// The keyboard session's state. `ready` and `refused` answer a keystroke at once; `starting`
// collects callers in `waiting` while the portal, and perhaps the user, decides.
struct Keyboard {
  KeyboardState state = KeyboardState::none;
  std::string handle;
  unsigned closed = 0;
  std::vector<std::function<void(bool)>> waiting;
};

Keyboard& keyboard() {
  static Keyboard k;
  return k;
}

void keyboard_ready(bool ok) {
  Keyboard& k = keyboard();
  // The user said no (or the portal could not): asked once per run.
  k.state = ok ? KeyboardState::ready : KeyboardState::refused;
  if (!ok) debug_log("launcher: the remote-desktop portal gave no keyboard\n");
  // Moved out first for the same reason as in finish_session().
  auto waiting = std::move(k.waiting);
  k.waiting.clear();
  for (auto& w : waiting) w(ok);
}

// Called by the Closed signal and directly. Back at `none`, the next keystroke goes through
// session, SelectDevices and Start again.
void on_keyboard_closed(GVariant*) {
  Keyboard& k = keyboard();
  portal::unsubscribe(k.closed);
  k.closed = 0;
  k.handle.clear();
  k.state = KeyboardState::none;
}

void start_keyboard() {
  portal::request(
      portal::kRemoteDesktop, "Start",
      [](const std::string& tok) {
        return g_variant_new("(os@a{sv})", keyboard().handle.c_str(), portal::parent_window().c_str(),
                             portal::options(tok));
      },
      [](std::uint32_t code, GVariant* results) {
        // Stays 0, no device granted, when the result has no such entry.
        std::uint32_t devices = 0;
        if (code == portal::success) g_variant_lookup(results, "devices", "u", &devices);
        // Success alone is not enough, the keyboard bit must be among the granted devices: 3 & 1
        // is set and passes, 2 & 1 is 0 and counts as refused.
        keyboard_ready(code == portal::success && (devices & kKeyboardDevice));
      });
}

// The middle step: the devices have to be chosen on the session before Start asks for them.
void select_keyboard() {
  portal::request(
      portal::kRemoteDesktop, "SelectDevices",
      [](const std::string& tok) {
        return g_variant_new("(o@a{sv})", keyboard().handle.c_str(),
                             portal::options(tok, {{"types", g_variant_new_uint32(kKeyboardDevice)}}));
      },
      [](std::uint32_t code, GVariant*) {
        if (code != portal::success) {
          keyboard_ready(false);
          return;
        }
        start_keyboard();
      });
}

void with_keyboard(std::function<void(bool)> done) {
  Keyboard& k = keyboard();
  if (k.state == KeyboardState::ready || k.state == KeyboardState::refused) {
    done(k.state == KeyboardState::ready);
    return;
  }
  // Keystrokes that come while the permission is pending wait here and are typed in arrival order
  // once it is given, or answered as not typed.
  k.waiting.push_back(std::move(done));
  if (k.state == KeyboardState::starting) return;
  k.state = KeyboardState::starting;
  portal::create_session(portal::kRemoteDesktop, [](const std::string& handle) {
    if (handle.empty()) {
      keyboard_ready(false);
      return;
    }
    Keyboard& kb = keyboard();
    // Stored before select_keyboard(), which sends it to the portal.
    kb.handle = handle;
    kb.closed = portal::subscribe(portal::kSession, "Closed", handle, &on_keyboard_closed);
    select_keyboard();
  });
}

// Presses and releases in order on one connection, so they arrive in
// order; the answer waits for the last.
void type_through_portal(const std::string& reply_id, const ResolvedCombo& combo) {
  struct Typing {
    std::string reply_id;
    int built = 0, answered = 0, delivered = 0;
  };
  // Shared by the callbacks, which outlive this function; the last one to go frees it.
  auto typing = std::make_shared<Typing>();
  typing->reply_id = reply_id;
  // Two modifiers and a key make six events: first down, second down, key down, key up, second up,
  // first up.
  std::vector<std::pair<std::uint32_t, bool>> events;
  for (auto sym : combo.modifiers) events.emplace_back(sym, true);
  events.emplace_back(combo.key, true);
  events.emplace_back(combo.key, false);
  for (auto it = combo.modifiers.rbegin(); it != combo.modifiers.rend(); ++it) events.emplace_back(*it, false);
  // The total must be known before the first call, since the callbacks compare against it to
  // recognise the last answer.
  typing->built = static_cast<int>(events.size());
  // Sinking the floating reference keeps the empty options alive for the whole loop; otherwise the
  // first g_variant_new() would consume them.
  GVariantRef no_options(g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  for (auto [sym, down] : events) {
    GVariant* args = g_variant_new("(o@a{sv}iu)", keyboard().handle.c_str(), no_options.get(),
                                   static_cast<gint32>(sym), down ? 1u : 0u);
    portal::call(portal::kRemoteDesktop, "NotifyKeyboardKeysym", args, [typing](bool ok) {
      // `ok` adds 1 or 0: with six events and five delivered, the reply after the sixth answer is
      // "not typed".
      typing->delivered += ok;
      if (++typing->answered < typing->built) return;
      const bool all = typing->delivered == typing->built;
      // A session the desktop ended (its Closed not heard yet): the next
      // keystroke starts a new one.
      if (!all && keyboard().state == KeyboardState::ready) on_keyboard_closed(nullptr);
      reply(typing->reply_id, all ? kKeystrokeTyped : kKeystrokeNotTyped);
    });
  }
}

// A restarted portal knows none of the old sessions: the shortcuts are bound
// again in a new one, and the next keystroke starts a new keyboard. A
// refused keyboard stays refused for the run.
void on_portal_restarted() {
  Shortcuts& s = shortcuts();
  if (s.session == SessionState::ready) on_session_closed(nullptr);
  if (!s.table.empty()) {
    HotkeyOp op;
    op.rebind = true;
    // Queued behind operations already waiting; it binds the table as they leave it.
    s.queue.push_back(std::move(op));
    pump();
  }
  if (keyboard().state == KeyboardState::ready) on_keyboard_closed(nullptr);
}

void follow_restarts() {
  // Both entry points come through here; a second subscription would run the restart handling
  // twice.
  static bool following = false;
  if (following) return;
  following = true;
  portal::on_restarted(&on_portal_restarted);
}

}  // namespace

void portal_register_hotkey(std::string_view reply_id, std::string_view name, std::string_view combo,
                            bool registering, HotkeyFallback x11) {
  follow_restarts();
  // Returns before the work is done. The path is pump(), the check that the portal offers the
  // interface, with_session(), run_op(), bind_table(), then the answer and op_done(), which takes
  // the next one. If an operation is running, this one just waits in the queue.
  shortcuts().queue.push_back(
      HotkeyOp{std::string(reply_id), std::string(name), std::string(combo), registering, x11});
  pump();
}

void portal_type_keystroke(std::string_view reply_id_in, std::string_view combo_in, KeystrokeFallback x11) {
  follow_restarts();
  // Resolved before the portal is asked, so a combination that means nothing is answered at once
  // and does not bring up a permission request.
  auto combo = resolve_key_combo(combo_in);
  std::string reply_id(reply_id_in);
  if (!combo) {
    reply(reply_id, kKeystrokeNotTyped);
    return;
  }
  // The callbacks hold copies of the id, the resolved combination and the original text, which the
  // X11 path needs because it resolves the combination from text.
  portal::when_available(portal::kRemoteDesktop, [reply_id, combo = *combo, text = std::string(combo_in),
                                                  x11](bool offered) {
    if (!offered) {
      reply(reply_id, x11(text) ? kKeystrokeTyped : kKeystrokeNotTyped);
      return;
    }
    with_keyboard([reply_id, combo](bool ok) {
      if (!ok) {
        reply(reply_id, kKeystrokeNotTyped);
        return;
      }
      type_through_portal(reply_id, combo);
    });
  });
}

}  // namespace velmor
