/*
 * Runs asynchronous calls to the desktop portal over one session-bus connection, kept with all its
 * bookkeeping in a single Portal object. Whatever needs the bus goes through start() first, which
 * connects once and watches the portal's name; on_owner() and on_owner_gone() then track who holds
 * it. Open requests, plain calls and signal handlers sit in maps under integer keys. The GLib
 * callbacks carry the key rather than a pointer, so an answer whose entry is already gone finds
 * nothing and is dropped.
 */
#include "system/portal_dbus.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "launcher/display_backend.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "system/portal.h"

namespace velmor::portal {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr int kCallTimeoutMs = 25000;  // a Request may wait for the user; its call answers at once

// probing means a version query is on its way. unknown is the zero value, so it is also what
// offers[iface] yields for an interface never asked about.
enum class Offer { unknown, probing, yes, no };

// One open Request. finish_request() removes it from the map before running done, so done runs at
// most once.
struct PendingRequest {
  OnResponse done;
  std::string path;  // where its Response comes from
  guint subscription = 0;
};

struct Handler {
  guint subscription = 0;
  std::function<void(GVariant*)> handle;
};

struct Portal {
  bool started = false;
  GRef<GDBusConnection> bus;
  std::string unique;    // our own name on the bus
  std::string owner;     // the portal's unique name, empty while it is absent
  // Compared in on_owner() to tell a restart from the portal's first appearance.
  std::string last_owner;  // the last one seen, kept while it is absent
  // False until the name watch first reports. Until then an empty owner means "not known yet", and
  // when_available() queues its caller instead of answering false.
  bool owner_known = false;
  std::vector<std::function<void()>> on_restart;
  std::map<std::string, Offer> offers;
  // Callers of when_available() still without an answer, by interface; settle_offer() takes them
  // out.
  std::map<std::string, std::vector<std::function<void(bool)>>> waiting;
  std::uint64_t tokens = 0;
  // One counter for requests, calls and signals. It starts at 1, which leaves 0 free for
  // subscribe() to report failure.
  std::uint64_t next_key = 1;
  std::map<std::uint64_t, PendingRequest> requests;  // by key
  std::map<std::uint64_t, std::function<void(bool)>> calls;
  std::map<std::uint64_t, Handler> signals;  // by key
};

Portal& state() {
  static Portal p;
  return p;
}

std::string next_token() { return token(++state().tokens); }

// The number itself travels in the pointer, so there is nothing to allocate or free for a
// callback.
gpointer key_ptr(std::uint64_t k) { return GSIZE_TO_POINTER(static_cast<gsize>(k)); }
std::uint64_t key_of(gpointer p) { return GPOINTER_TO_SIZE(p); }

// Signals carry the sender's unique name, so it is compared with the current owner's. While the
// portal is absent nothing matches.
bool from_portal(const gchar* sender) {
  const Portal& p = state();
  return sender && !p.owner.empty() && p.owner == sender;
}

void settle_offer(const std::string& iface, bool offered) {
  Portal& p = state();
  // Stored before the waiters run, so one that asks again gets the answer at once. The list is
  // moved out first because a waiter may change the map.
  p.offers[iface] = offered ? Offer::yes : Offer::no;
  auto waiters = std::move(p.waiting[iface]);
  p.waiting.erase(iface);
  for (auto& w : waiters) w(offered);
}

// Any reply counts as an offer; the version number is not looked at. The name copied in probe() is
// taken over here.
void on_version(GObject* source, GAsyncResult* res, gpointer data) {
  GErrorOut err;
  GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err));
  GCharPtr iface(static_cast<gchar*>(data));
  if (!reply) debug_log("launcher: the portal offers no %s: %s\n", iface.get(), err.message());
  settle_offer(iface.get(), reply != nullptr);
}

void probe(const std::string& iface) {
  Portal& p = state();
  // Marked before the query goes out, so later callers join the waiting list instead of sending a
  // second one.
  p.offers[iface] = Offer::probing;
  g_dbus_connection_call(p.bus.get(), kPortal, kDesktopPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", iface.c_str(), "version"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &on_version, g_strdup(iface.c_str()));
}

void on_owner_gone(GDBusConnection*, const gchar*, gpointer);

void on_owner(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
  Portal& p = state();
  // Handed straight to another owner: the old one's requests end as if it left.
  if (!p.owner.empty() && owner && p.owner != owner) on_owner_gone(nullptr, nullptr, nullptr);
  p.owner = owner ? owner : "";
  p.owner_known = true;
  // With ":1.20" seen earlier and ":1.35" now, this is a restart. On the first appearance
  // last_owner is empty, so no handler runs.
  const bool restarted = !p.last_owner.empty() && p.last_owner != p.owner;
  p.last_owner = p.owner;
  // Sends the queries that when_available() held back while the owner was not known.
  for (auto& [iface, waiters] : p.waiting)
    if (!waiters.empty() && p.offers[iface] == Offer::unknown) probe(iface);
  if (!restarted) return;
  debug_log("launcher: the desktop portal restarted\n");
  // A handler may add handlers.
  auto handlers = p.on_restart;
  for (auto& h : handlers) h();
}

// Results of a request that never got its Response.
GVariantRef empty_results() {
  // Sinking turns the floating reference into a full one for GVariantRef to hold.
  return GVariantRef(g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
}

// Ends the request `key` (if still open): stops listening and hands on its
// answer.
void finish_request(std::uint64_t key, std::uint32_t code, GVariant* results) {
  Portal& p = state();
  auto it = p.requests.find(key);
  if (it == p.requests.end()) return;
  // Moved out and erased before done runs: done may open new requests, and a second answer for
  // this key must find nothing.
  PendingRequest req = std::move(it->second);
  p.requests.erase(it);
  g_dbus_connection_signal_unsubscribe(p.bus.get(), req.subscription);
  req.done(code, results);
}

// The temporary results live until finish_request() returns; a callback that wants them longer
// must take its own reference.
void fail_request(std::uint64_t key, std::uint32_t code) { finish_request(key, code, empty_results().get()); }

// A portal that goes away offers nothing and answers no request it had;
// one that comes back is asked again on next use.
void on_owner_gone(GDBusConnection*, const gchar*, gpointer) {
  Portal& p = state();
  // The watch also reports "gone" when the name had no owner to begin with. Requests already sent
  // are then left open, since their call may itself start the portal.
  const bool was_there = !p.owner.empty();
  p.owner.clear();
  p.owner_known = true;
  if (was_there) {
    std::vector<std::uint64_t> open;
    // Keys are collected first because finish_request() erases entries, which would break a loop
    // running over the map.
    for (auto& [key, req] : p.requests) open.push_back(key);
    for (auto key : open) fail_request(key, failed);
  }
  // An interface both probing and waited for is listed twice; its second turn finds no waiters
  // left.
  std::vector<std::string> asked;
  for (auto& [iface, offer] : p.offers) {
    if (offer == Offer::probing) asked.push_back(iface);
    offer = Offer::unknown;
  }
  for (auto& [iface, waiters] : p.waiting)
    if (!waiters.empty()) asked.push_back(iface);
  for (auto& iface : asked) {
    settle_offer(iface, false);
    // settle_offer() has just stored a no. Left there, it would keep refusing the interface after
    // the portal returns.
    state().offers[iface] = Offer::unknown;
  }
}

// Connects on the first call only. A failure is remembered too: started stays true and bus null,
// so later calls return false without another try.
bool start() {
  Portal& p = state();
  if (p.started) return p.bus != nullptr;
  p.started = true;
  GErrorOut err;
  p.bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  if (!p.bus) {
    debug_log("launcher: no session bus for the portals: %s\n", err.message());
    return false;
  }
  p.unique = g_dbus_connection_get_unique_name(p.bus.get());
  g_bus_watch_name_on_connection(p.bus.get(), kPortal, G_BUS_NAME_WATCHER_FLAGS_AUTO_START, &on_owner,
                                 &on_owner_gone, nullptr, nullptr);
  return true;
}

void on_response(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
  // The type is checked before unpacking, because g_variant_get() requires a value that matches
  // its format string.
  if (!from_portal(sender) || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &code, &results);
  // The "@" in the format gives out a reference of our own, released here after done has returned.
  GVariantRef owned(results);
  finish_request(key_of(data), code, results);
}

guint listen_for_response(const std::string& path, std::uint64_t key) {
  return g_dbus_connection_signal_subscribe(state().bus.get(), kPortal, kRequest, "Response", path.c_str(), nullptr,
                                            G_DBUS_SIGNAL_FLAGS_NONE, &on_response, key_ptr(key), nullptr);
}

// Handles the answer to the method call, which only names the Request object; the outcome itself
// comes through on_response(). If the Response or the portal's exit came first, the entry is gone
// and nothing more happens.
void on_request_called(GObject* source, GAsyncResult* res, gpointer data) {
  const std::uint64_t key = key_of(data);
  GErrorOut err;
  GVariantRef reply(
      g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, res, &err));
  if (!reply) {
    debug_log("launcher: portal call failed: %s\n", err.message());
    fail_request(key, unanswered);
    return;
  }
  // Older portals pick the request path themselves: listen there instead.
  const gchar* handle = nullptr;
  // "&o" borrows the path from reply, so handle is valid only while reply lives; req.path takes a
  // copy.
  g_variant_get(reply.get(), "(&o)", &handle);
  Portal& p = state();
  auto it = p.requests.find(key);
  if (it == p.requests.end() || !handle || it->second.path == handle) return;
  PendingRequest& req = it->second;
  g_dbus_connection_signal_unsubscribe(p.bus.get(), req.subscription);
  req.path = handle;
  req.subscription = listen_for_response(req.path, key);
}

void on_called(GObject* source, GAsyncResult* res, gpointer data) {
  GErrorOut err;
  GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err));
  if (!reply) debug_log("launcher: portal call failed: %s\n", err.message());
  Portal& p = state();
  auto it = p.calls.find(key_of(data));
  if (it == p.calls.end()) return;
  // Taken out of the map before it runs, so it may start further calls. It may also be empty, for
  // a caller that does not want the result.
  auto done = std::move(it->second);
  p.calls.erase(it);
  if (done) done(reply != nullptr);
}

void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer data) {
  if (!from_portal(sender)) return;
  auto& handlers = state().signals;
  auto it = handlers.find(key_of(data));
  if (it == handlers.end()) return;
  // The handler may unsubscribe itself.
  auto handle = it->second.handle;
  handle(params);
}

}  // namespace

bool wayland_session() {
  static const bool wayland = is_wayland_session(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
  return wayland;
}

void when_available(const char* iface_name, std::function<void(bool)> done) {
  if (!start()) {
    done(false);
    return;
  }
  Portal& p = state();
  const std::string iface(iface_name);
  Offer offer = p.offers[iface];
  if (offer == Offer::yes || offer == Offer::no) {
    done(offer == Offer::yes);
    return;
  }
  // Known to be absent: answered without storing a no, so a later call can still find the portal.
  if (p.owner_known && p.owner.empty()) {
    done(false);
    return;
  }
  p.waiting[iface].push_back(std::move(done));
  // A query already on its way serves this caller too. Before the first owner report, on_owner()
  // sends it instead.
  if (offer == Offer::unknown && p.owner_known) probe(iface);
}

// The result is floating, to be consumed by the g_variant_new() or D-Bus call it is passed to.
GVariant* options(const std::string& tok, std::initializer_list<std::pair<const char*, GVariant*>> more) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(tok.c_str()));
  for (auto& [name, value] : more) g_variant_builder_add(&b, "{sv}", name, value);
  return g_variant_builder_end(&b);
}

void request(const char* iface, const char* method, const std::function<GVariant*(const std::string&)>& args,
             OnResponse done, GUnixFDList* fds) {
  if (!start()) {
    // Without a bus, done runs before request() returns, and args is never called.
    done(unanswered, empty_results().get());
    return;
  }
  Portal& p = state();
  const std::string tok = next_token();
  const std::uint64_t key = p.next_key++;
  // Listen first: the Response may come before the call's own answer.
  PendingRequest& req = p.requests[key];
  req.done = std::move(done);
  // For the unique name ":1.42" and the first token this gives
  // /org/freedesktop/portal/desktop/request/1_42/velmor_1.
  req.path = request_path(p.unique, tok);
  req.subscription = listen_for_response(req.path, key);
  g_dbus_connection_call_with_unix_fd_list(p.bus.get(), kPortal, kDesktopPath, iface, method, args(tok),
                                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, fds, nullptr,
                                           &on_request_called, key_ptr(key));
}

void call(const char* iface, const char* method, GVariant* args, std::function<void(bool)> done) {
  if (!start()) {
    // No D-Bus call will consume the floating args here, so they are sunk and released by hand.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    if (done) done(false);
    return;
  }
  Portal& p = state();
  const std::uint64_t key = p.next_key++;
  p.calls[key] = std::move(done);
  g_dbus_connection_call(p.bus.get(), kPortal, kDesktopPath, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kCallTimeoutMs, nullptr, &on_called, key_ptr(key));
}

// The subscription is made on the portal's well-known name, so it outlasts a restart, and
// on_signal() checks each sender against the current owner. Returns our own key, not GDBus's id,
// or 0 without a bus.
unsigned subscribe(const char* iface, const char* member, const std::string& path,
                   std::function<void(GVariant*)> handler) {
  if (!start()) return 0;
  Portal& p = state();
  const std::uint64_t key = p.next_key++;
  Handler& h = p.signals[key];
  h.handle = std::move(handler);
  h.subscription = g_dbus_connection_signal_subscribe(p.bus.get(), kPortal, iface, member, path.c_str(), nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, key_ptr(key), nullptr);
  return static_cast<unsigned>(key);
}

void unsubscribe(unsigned key) {
  Portal& p = state();
  auto it = p.signals.find(key);
  if (it == p.signals.end()) return;
  g_dbus_connection_signal_unsubscribe(p.bus.get(), it->second.subscription);
  p.signals.erase(it);
}

void on_restarted(std::function<void()> handler) {
  if (start()) state().on_restart.push_back(std::move(handler));
}

void create_session(const char* iface, std::function<void(const std::string&)> done) {
  const std::string session_token = next_token();
  // request() builds the arguments before it returns, so the first lambda may capture
  // session_token by reference. done is needed later and is moved into the second.
  request(
      iface, "CreateSession",
      [&](const std::string& tok) {
        return g_variant_new("(@a{sv})",
                             options(tok, {{"session_handle_token", g_variant_new_string(session_token.c_str())}}));
      },
      [done = std::move(done)](std::uint32_t code, GVariant* results) {
        std::string handle;
        if (code == success) {
          GVariantRef v(g_variant_lookup_value(results, "session_handle", nullptr));
          if (v && (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING) ||
                    g_variant_is_of_type(v.get(), G_VARIANT_TYPE_OBJECT_PATH)))
            handle = g_variant_get_string(v.get(), nullptr);
        }
        // An empty string is no object path either, so a refusal, a missing member and a malformed
        // handle all reach done as an empty handle.
        if (!g_variant_is_object_path(handle.c_str())) handle.clear();
        done(handle);
      });
}

}  // namespace velmor::portal
