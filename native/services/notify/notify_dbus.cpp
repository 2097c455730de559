// NOTIFY through org.freedesktop.Notifications on the session bus.
#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "launcher/transport.h"
#include "services/identity_glue.h"
#include "services/notify_request.h"
#include "services/services_glue.h"
#include "services/notify/rows.h"

namespace velmor {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// KDE's inline reply: the action of this key becomes the reply field.
constexpr const char* kInlineReply = "inline-reply";
constexpr const char* kNotifySound = "message-new-instant";

// What a shown notification reports back; bounded, oldest forgotten first.
struct Shown {
  std::string id;            // the backend's id
  std::string reply_action;  // the action a typed reply answers (empty: none)
  std::string line;          // the command, for a diagnostic (debug logging only)
};
constexpr std::size_t kMaxShown = 256;

// `known` tells "not asked yet" from "asked": after a failed query it is true while the others
// stay false, and notifications then go out plain. A change of server resets all five.
struct Capabilities {
  bool known = false;
  bool actions = false;
  bool inline_reply = false;
  bool body_markup = false;
  bool sound = false;  // the server plays a notification's sound itself
};

struct State {
  GRef<GDBusConnection> bus;
  std::string owner;  // unique name of the server; signals from anyone else are ignored
  Capabilities caps;
  std::map<guint32, Shown> shown;
  // Holds the same ids as `shown`, each once; remember() and forget() change both together.
  std::vector<guint32> order;  // server ids, oldest first
  bool identity_done = false;
};
State& state() {
  static State s;
  return s;
}

// An id that is already there gets the new entry but keeps its place in the order. With 256
// entries held, a new id makes 257 and the loop drops the one at the front.
void remember(guint32 server_id, Shown entry) {
  State& s = state();
  if (!s.shown.contains(server_id)) s.order.push_back(server_id);
  s.shown[server_id] = std::move(entry);
  while (s.order.size() > kMaxShown) {
    s.shown.erase(s.order.front());
    s.order.erase(s.order.begin());
  }
}

void forget(guint32 server_id) {
  State& s = state();
  s.shown.erase(server_id);
  std::erase(s.order, server_id);
}

// The pointer leads into the map and is good only until that entry is erased or replaced;
// on_signal() uses it at once.
const Shown* shown(guint32 server_id) {
  auto it = state().shown.find(server_id);
  return it == state().shown.end() ? nullptr : &it->second;
}

// Turns the server's signals into events for the backend. Ids that remember() has not recorded,
// such as those of other programs' notifications, are ignored. The type is tested before
// g_variant_get, which needs its format to match the value.
void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
               GVariant* params, gpointer) {
  State& s = state();
  // Signals carry the sender's unique name, not the well-known one, hence the comparison with the
  // name on_owner() stored. Until that has run, `owner` is empty and everything is dropped.
  if (s.owner.empty() || !sender || s.owner != sender) return;
  std::string_view m = member;
  if (m == "ActionInvoked" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* key = nullptr;
    // "&s" lends a pointer into `params`, so there is nothing to free.
    g_variant_get(params, "(u&s)", &id, &key);
    const Shown* n = shown(id);
    // The reply action's own key is only a button that opens the field.
    if (!n || std::string_view(key) == kInlineReply) return;
    send_event(notify_event(n->id, key));
  } else if (m == "NotificationReplied" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* text = nullptr;
    g_variant_get(params, "(u&s)", &id, &text);
    const Shown* n = shown(id);
    if (!n || n->reply_action.empty()) return;
    // The server reports a reply without the backend's action id, so the one kept by send_notify()
    // is put back. With reply action "answer" and the text "ok", the event names "answer" and
    // carries "ok".
    send_event(notify_event(n->id, notify_action_key(n->reply_action), text));
  } else if (m == "NotificationClosed" && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    // Closing sends no event; it only ends the entry, so later signals for this id find nothing.
    forget(id);
  }
}

void on_owner(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
  state().owner = owner ? owner : "";
  state().caps = {};  // another server may offer other things
}

void on_owner_gone(GDBusConnection*, const gchar*, gpointer) {
  state().owner.clear();
  state().caps = {};
}

// Connects on first use and then returns the same connection. The watch and the subscription are
// set up once, along with it. After a failure `s.bus` stays null, so the next notification tries
// again.
GDBusConnection* bus() {
  State& s = state();
  if (s.bus) return s.bus.get();
  GErrorOut err;
  s.bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  if (!s.bus) {
    debug_log("launcher: no session bus for notifications: %s\n", err.message());
    return nullptr;
  }
  g_bus_watch_name_on_connection(s.bus.get(), kService, G_BUS_NAME_WATCHER_FLAGS_NONE, &on_owner, &on_owner_gone,
                                 nullptr, nullptr);
  g_dbus_connection_signal_subscribe(s.bus.get(), kService, kInterface, nullptr, kPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, nullptr, nullptr);
  return s.bus.get();
}

// Owns copies of the command's fields, because the wait for GetCapabilities can outlast the record
// they came from.
struct Request {
  std::string id, title, body, subtitle, actions;
  std::string line;  // the command, for a diagnostic (debug logging only)
  bool sound = false;
};

// Takes back the entry that send_notify() released, so it is freed on either path. Only here is
// the server's id known; a refused notification is never remembered and can report nothing.
void on_notified(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Shown> entry(static_cast<Shown*>(data));
  GErrorOut err;
  GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err));
  if (!reply) {
    debug_command(std::string("NOTIFY: the notification server refused: ") + err.message(), entry->line);
    return;
  }
  guint32 server_id = 0;
  g_variant_get(reply.get(), "(u)", &server_id);
  remember(server_id, std::move(*entry));
}

// Builds and sends one Notify call from the capabilities known at this moment. Whatever the server
// did not announce is left out or replaced: no buttons without "actions", a plain button instead
// of a reply field without "inline-reply", and our own sound without "sound".
void send_notify(const Request& r) {
  GDBusConnection* c = bus();
  if (!c) return;
  const Capabilities& caps = state().caps;
  auto entry = std::make_unique<Shown>();
  entry->id = r.id;
  entry->line = r.line;
  std::string body = notify_body(r.body, r.subtitle);
  // Escaped only for a server that reads markup; another would show the entities as text.
  if (caps.body_markup) body = xml_escaped(body);

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Both builders are started even when no action is added, since the call's format needs an array
  // in each place. Actions are a flat list of pairs, key then label, so every key added must be
  // followed by its label. The default action has an empty label.
  if (caps.actions) {
    g_variant_builder_add(&actions, "s", kNotifyDefaultAction.data());
    g_variant_builder_add(&actions, "s", "");
    for (const NotifyAction& a : parse_notify_actions(r.actions)) {
      // The second and later reply actions fail the last test and become ordinary buttons below.
      if (a.reply && caps.inline_reply && entry->reply_action.empty()) {
        // One reply field per notification, as the field's owner.
        entry->reply_action = a.id;
        g_variant_builder_add(&actions, "s", kInlineReply);
        g_variant_builder_add(&actions, "s", utf8_replace_invalid(a.title).c_str());
        g_variant_builder_add(&hints, "{sv}", "x-kde-reply-placeholder-text",
                              g_variant_new_string(utf8_replace_invalid(a.placeholder).c_str()));
        g_variant_builder_add(&hints, "{sv}", "x-kde-reply-submit-button-text",
                              g_variant_new_string(utf8_replace_invalid(a.title).c_str()));
        continue;
      }
      // The prefix keeps a backend action called "default" apart from the click on the body: it is
      // sent as "action:default".
      g_variant_builder_add(&actions, "s", notify_action_key(utf8_replace_invalid(a.id)).c_str());
      g_variant_builder_add(&actions, "s", utf8_replace_invalid(a.title).c_str());
    }
  }
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(application_id().c_str()));
  if (r.sound) {
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(kNotifySound));
    // A server that plays no sounds leaves it to us.
    if (!caps.sound) play_event_sound(kNotifySound);
  } else {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  }
  const auto& icon = settings().icon_path;
  std::string title = utf8_replace_invalid(settings().title);
  // The 0 asks for a new notification instead of replacing one, and -1 leaves the display time to
  // the server. g_variant_new copies the strings, so the temporaries may go afterwards, and it
  // uses up both builders. Strings have to be valid UTF-8, hence the replacements.
  GVariant* args = g_variant_new("(susssasa{sv}i)", title.c_str(), 0u,
                                 icon ? utf8_replace_invalid(*icon).c_str() : "", utf8_replace_invalid(r.title).c_str(),
                                 utf8_replace_invalid(body).c_str(), &actions, &hints, -1);
  // The call takes over the floating `args`, and on_notified() takes over the entry.
  g_dbus_connection_call(c, kService, kPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_notified, entry.release());
}

// Second half of a notification that had to ask for the capabilities first; owns the Request that
// on_notify() released.
void on_capabilities(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Request> r(static_cast<Request*>(data));
  GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr));
  Capabilities caps;
  caps.known = true;
  if (reply) {
    GVariantIter* it = nullptr;
    g_variant_get(reply.get(), "(as)", &it);
    const gchar* cap = nullptr;
    // `cap` points into `reply`, which must stay alive through the loop.
    while (g_variant_iter_next(it, "&s", &cap)) {
      std::string_view c = cap;
      caps.actions |= c == "actions";
      caps.inline_reply |= c == "inline-reply";
      caps.body_markup |= c == "body-markup";
      caps.sound |= c == "sound";
    }
    g_variant_iter_free(it);
  }
  // Stored before send_notify(), which reads them from the state.
  state().caps = caps;
  send_notify(*r);
}

}  // namespace

// Shows at once when the capabilities are known; otherwise GetCapabilities goes first and
// on_capabilities() sends. Requests that arrive while that answer is pending each ask for
// themselves, so none is lost.
void on_notify(Engine*, Command& record) {
  State& s = state();
  // Once per process: the "desktop-entry" hint names this file, so it is put in place before the
  // first notification is sent.
  if (!s.identity_done) {
    s.identity_done = true;
    ensure_desktop_file();
  }
  const auto& a = record.args<NotifyArgs>();
  auto r = std::make_unique<Request>();
  r->id = a.id;
  r->title = a.title;
  r->body = a.body;
  r->subtitle = a.subtitle;
  r->sound = a.sound;
  r->actions = a.actions;
  // Taken now, since the diagnostics that use it may be written from a later callback.
  r->line = current_command();
  GDBusConnection* c = bus();
  if (!c) {
    debug_command("NOTIFY: no session bus", r->line);
    return;
  }
  if (s.caps.known) {
    send_notify(*r);
    return;
  }
  g_dbus_connection_call(c, kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_capabilities, r.release());
}

}  // namespace velmor
