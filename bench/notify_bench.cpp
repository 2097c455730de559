// Notifications: NOTIFY on the socket to the server's Notify call, and the
// server's ActionInvoked to NOTIFYACTION on the socket, against a bare GDBus
// client making the same call and listening for the same signal, on one
// private bus in the same run. Medians over 200 of each.
//
// Run inside tests/session.sh (it needs an X display for the launcher).
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/e2e/desktop_services.h"
#include "bench_util.h"
#include "velmor/peer.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Each timing loop makes kRounds + 10 passes and drops the first ten, so 210 passes leave 200
// samples.
constexpr int kRounds = 200;
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kIface = "org.freedesktop.Notifications";

// GDBus checks incoming calls against this description before on_call runs, so the nine in and out
// arguments of Notify must stay in step with the tuple built in notify_args and the "(u)" reply.
const char* kXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

// The notification server, on a thread and main context of its own; it
// notes when each Notify arrives.
struct Server {
  // Guards notifies and last while on_call updates them on the server thread.
  std::mutex m;
  std::condition_variable cv;
  // Count of Notify calls so far, from either client; it also serves as the id of the newest
  // notification, so the first id is 1.
  long notifies = 0;
  Clock::time_point last;
  GDBusConnection* conn = nullptr;
  GMainLoop* loop = nullptr;
  // Set from the server's loop once the bus has granted the name; main holds back both clients
  // until then.
  std::atomic<bool> owned{false};
};
Server srv;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
             GDBusMethodInvocation* inv, gpointer) {
  if (std::string_view(method) == "GetCapabilities") {
    // The closing nullptr is required: "^as" reads a null-terminated array.
    const gchar* caps[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
    return;
  }
  guint32 id;
  {
    // The arrival is stamped before the reply goes out, so the measured time ends at the server
    // and leaves out the way back to the caller.
    std::lock_guard<std::mutex> l(srv.m);
    srv.last = Clock::now();
    id = static_cast<guint32>(++srv.notifies);
  }
  srv.cv.notify_all();
  g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", id));
}

void run_server(std::string address) {
  GMainContext* ctx = g_main_context_new();
  // GDBus delivers method calls and name callbacks to the context that is the thread's default at
  // registration, so this must come before the object is registered and the name requested.
  g_main_context_push_thread_default(ctx);
  srv.conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static GDBusInterfaceVTable vt{&on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(srv.conn, kPath, info->interfaces[0], &vt, nullptr, nullptr, nullptr);
  // The name is requested after the object is registered, so a client that sees the name owned
  // also finds a handler behind it.
  g_bus_own_name_on_connection(srv.conn, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                               [](GDBusConnection*, const gchar*, gpointer) { srv.owned = true; }, nullptr, nullptr,
                               nullptr);
  srv.loop = g_main_loop_new(ctx, FALSE);
  g_main_loop_run(srv.loop);
}

// Waits for Notify number `n` and returns when it arrived.
Clock::time_point wait_notify(long n) {
  std::unique_lock<std::mutex> l(srv.m);
  // The test is on the count, not on a wakeup, so a Notify that came in before this wait began is
  // still seen.
  srv.cv.wait_for(l, 10s, [&] { return srv.notifies >= n; });
  return srv.last;
}

void emit_action(guint32 id) {
  // With no destination the signal is broadcast, so one emission reaches both the launcher and the
  // bare listener.
  g_dbus_connection_emit_signal(srv.conn, nullptr, kPath, kIface, "ActionInvoked", g_variant_new("(us)", id, "action:a"),
                                nullptr);
  // Emitting only queues the message; the flush blocks until it has been written out.
  g_dbus_connection_flush_sync(srv.conn, nullptr, nullptr);
}

// Takes a copy because sorting reorders it. With 200 samples it picks index 100, the upper of the
// two middle values; an empty list gives 0.
double median_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

GDBusConnection* client(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Returns a floating reference, which the call that sends it takes over, so the caller doesn't
// free it. The actions are a flat list of key and label pairs: "default" with an empty label, then
// "action:a" with "A".
GVariant* notify_args() {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const char* a : {"default", "", "action:a", "A"}) g_variant_builder_add(&actions, "s", a);
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("velmor.bench"));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  return g_variant_new("(susssasa{sv}i)", "bench", 0u, "", "T", "B", &actions, &hints, -1);
}

}  // namespace

int main() {
  e2e::PrivateBus bus;
  std::thread server(run_server, bus.address());
  while (!srv.owned) std::this_thread::sleep_for(5ms);

  // The bare program: a connection of its own calling Notify, and one that
  // hears ActionInvoked on a thread running its context.
  GDBusConnection* bare = client(bus.address());
  // Static because the signal callback is a plain C function pointer and can't capture locals.
  static std::atomic<long> heard{0};
  static std::atomic<Clock::rep> heard_at{0};
  GMainContext* listen_ctx = g_main_context_new();
  GMainLoop* listen_loop = g_main_loop_new(listen_ctx, FALSE);
  std::atomic<bool> listening{false};
  std::thread listener_thread([&] {
    // As in run_server, the context has to be in place before subscribing, or the callback would
    // not run in listen_loop.
    g_main_context_push_thread_default(listen_ctx);
    GDBusConnection* listener = client(bus.address());
    g_dbus_connection_signal_subscribe(
        listener, nullptr, kIface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer) {
          // The time is stored before the count goes up, so whoever sees the new count reads the
          // time that belongs to it.
          heard_at = Clock::now().time_since_epoch().count();
          ++heard;
        },
        nullptr, nullptr);
    // Subscribing sends the match rule without waiting for an answer. The bus handles a
    // connection's messages in order, so once this call returns the rule is active and the first
    // signal can't be missed.
    GVariant* r = g_dbus_connection_call_sync(listener, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    listening = true;
    g_main_loop_run(listen_loop);
    g_object_unref(listener);
  });
  while (!listening) std::this_thread::sleep_for(5ms);

  // The launcher on the same bus.
  velmor::peer::LaunchOptions o;
  o.launcher = VELMOR_LAUNCHER_PATH;
  o.page = bench::kBlankPage;
  o.extra_args = {"Bench"};
  o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  o.keep_history = false;
  velmor::peer::Backend b(o);
  if (!b.accept(20s)) {
    std::fprintf(stderr, "notify_bench: the launcher did not connect\n");
    return 1;
  }
  auto us = [](Clock::time_point a, Clock::time_point z) { return std::chrono::duration<double, std::micro>(z - a).count(); };

  // Notify: the two take turns, so both see the same load.
  std::vector<double> bare_notify, launcher_notify;
  long last_id = 0;
  for (int i = 0; i < kRounds + 10; ++i) {
    // The previous Notify has been counted by now, so the next one gets this number. In the first
    // pass the launcher's is 1 and the bare client's 2; in the last they are 419 and 420.
    long n = srv.notifies + 1;
    auto t0 = Clock::now();
    b.send("NOTIFY n" + std::to_string(i) + "\tT\tB\t\t0\t[{\"id\":\"a\",\"title\":\"A\"}]");
    auto t1 = wait_notify(n);
    // Keeps the id of the launcher's own notification, not the bare client's, for the signals sent
    // below.
    last_id = n;
    n = srv.notifies + 1;
    auto t2 = Clock::now();
    GVariant* r = g_dbus_connection_call_sync(bare, "org.freedesktop.Notifications", kPath, kIface, "Notify",
                                              notify_args(), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    // The synchronous call has already returned, so this normally comes back at once; the time
    // used is the server's stamp, not the moment of return.
    auto t3 = wait_notify(n);
    if (i < 10) continue;  // the first ones also ask for the capabilities
    launcher_notify.push_back(us(t0, t1));
    bare_notify.push_back(us(t2, t3));
  }

  // ActionInvoked: one signal, heard by both.
  std::vector<double> bare_action, launcher_action;
  for (int i = 0; i < kRounds + 10; ++i) {
    long want = heard + 1;
    auto t0 = Clock::now();
    emit_action(static_cast<guint32>(last_id));
    auto line = b.wait_for("NOTIFYACTION ", 10s);
    // Taken before waiting for the bare listener, so its delay isn't charged to the launcher.
    auto t1 = Clock::now();
    while (heard < want) std::this_thread::sleep_for(50us);
    if (!line) {
      std::fprintf(stderr, "notify_bench: no NOTIFYACTION\n");
      return 1;
    }
    if (i < 10) continue;
    launcher_action.push_back(us(t0, t1));
    // Both figures start at t0; this one ends at the time noted inside the callback, rebuilt from
    // its raw tick count.
    bare_action.push_back(us(t0, Clock::time_point(Clock::duration(heard_at.load()))));
  }
  b.send("QUIT");
  b.wait_exit(10s);

  double bn = median_us(bare_notify), ln = median_us(launcher_notify);
  double ba = median_us(bare_action), la = median_us(launcher_action);
  // A ratio above 1 means the launcher is slower: 260 us against 200 us gives 1.30, just within
  // the goal.
  std::printf("NOTIFY -> Notify:              launcher %8.1f us   bare GDBus %8.1f us   ratio %.2f\n", ln, bn, ln / bn);
  std::printf("ActionInvoked -> NOTIFYACTION: launcher %8.1f us   bare GDBus %8.1f us   ratio %.2f\n", la, ba, la / ba);
  std::printf("(medians over %d, goal: ratio <= 1.3)\n", kRounds);

  // Each loop must be told to stop before its thread is joined, or the join would wait forever.
  g_main_loop_quit(listen_loop);
  g_main_context_wakeup(listen_ctx);
  listener_thread.join();
  g_main_loop_quit(srv.loop);
  g_main_context_wakeup(g_main_loop_get_context(srv.loop));
  server.join();
  g_object_unref(bare);
  return 0;
}
