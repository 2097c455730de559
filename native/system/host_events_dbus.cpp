#include <gio/gio.h>

#include <cstring>
#include <string>

#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "system/host_events.h"
#include "system/host_events_glue.h"
#include "system/theme.h"

namespace velmor {

namespace {

using SignalFn = void (*)(GVariant* params);
struct ServiceSignal;
using OwnerFn = void (*)(ServiceSignal& s);

// One signal of a desktop service, taken only from the current owner of
// the service's well-known name: any other peer on the bus could send a
// look-alike signal straight to us, so the sender is compared with the
// owner that the name watch reports.
struct ServiceSignal {
  GBusType bus_type;
  const char* service;
  const char* path;
  const char* interface;
  const char* member;
  const char* type;  // the signal's parameter type
  SignalFn handle;
  OwnerFn appeared;  // the service started (or was there already); may be null
  OwnerFn vanished;
  GRef<GDBusConnection> bus;
  std::string owner;  // unique name, empty while the service is absent
};

void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer data) {
  auto* s = static_cast<ServiceSignal*>(data);
  if (s->owner.empty() || !sender || s->owner != sender) return;
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE(s->type))) return;
  s->handle(params);
}

void on_owner(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto* s = static_cast<ServiceSignal*>(data);
  s->owner = owner ? owner : "";
  if (s->appeared) s->appeared(*s);
}

void on_owner_gone(GDBusConnection*, const gchar*, gpointer data) {
  auto* s = static_cast<ServiceSignal*>(data);
  bool was = !s->owner.empty();
  s->owner.clear();
  if (was && s->vanished) s->vanished(*s);
}

void on_bus(GObject*, GAsyncResult* res, gpointer data) {
  auto* s = static_cast<ServiceSignal*>(data);
  GErrorOut err;
  s->bus.reset(g_bus_get_finish(res, &err));
  if (!s->bus) {
    debug_log("launcher: no bus for %s: %s\n", s->service, err.message());
    return;
  }
  g_bus_watch_name_on_connection(s->bus.get(), s->service, G_BUS_NAME_WATCHER_FLAGS_NONE, &on_owner, &on_owner_gone,
                                 s, nullptr);
  g_dbus_connection_signal_subscribe(s->bus.get(), s->service, s->interface, s->member, s->path, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, s, nullptr);
}

// Lives for the whole process, as the watches do.
void watch(ServiceSignal& s) { g_bus_get(s.bus_type, nullptr, &on_bus, &s); }

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";

GVariant* portal_read_args() { return g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"); }

// Read's answer: (v), the value wrapped once more than ReadOne's.
std::optional<std::uint32_t> scheme_of_read(GVariant* reply) {
  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return std::nullopt;
  GVariant* raw = nullptr;
  g_variant_get(reply, "(v)", &raw);
  GVariantRef v(raw);
  while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
  if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v.get());
  return std::nullopt;
}

void on_portal_read(GObject* source, GAsyncResult* res, gpointer) {
  GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr));
  if (auto scheme = scheme_of_read(reply.get())) {
    set_portal_color_scheme(*scheme);
    theme_may_have_changed();
  }
}

// A portal that starts after us (or restarts) may hold another scheme.
void on_portal_appeared(ServiceSignal& s) {
  g_dbus_connection_call(s.bus.get(), kPortal, kPortalPath, kPortalSettings, "Read", portal_read_args(),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &on_portal_read,
                         nullptr);
}

// Without the portal the toolkit's theme decides again.
void on_portal_vanished(ServiceSignal&) {
  set_portal_color_scheme(std::nullopt);
  theme_may_have_changed();
}

// SettingChanged (namespace, key, value).
void on_setting_changed(GVariant* params) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* raw = nullptr;
  g_variant_get(params, "(&s&sv)", &ns, &key, &raw);
  GVariantRef value(raw);
  if (std::strcmp(ns, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) return;
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return;
  set_portal_color_scheme(g_variant_get_uint32(value.get()));
  theme_may_have_changed();
}

SleepState& sleep_state() {
  static SleepState s;
  return s;
}

// PrepareForSleep (true before suspending, false after resuming).
void on_prepare_for_sleep(GVariant* params) {
  gboolean going = FALSE;
  g_variant_get(params, "(b)", &going);
  if (going ? sleep_state().suspend() : sleep_state().resume()) send_event(going ? "SYS sleep" : "SYS wake");
}

ServiceSignal portal_settings{G_BUS_TYPE_SESSION, kPortal, kPortalPath, kPortalSettings, "SettingChanged", "(ssv)",
                              &on_setting_changed, &on_portal_appeared, &on_portal_vanished, {}, {}};
ServiceSignal logind_sleep{G_BUS_TYPE_SYSTEM,
                           "org.freedesktop.login1",
                           "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager",
                           "PrepareForSleep",
                           "(b)",
                           &on_prepare_for_sleep,
                           nullptr,
                           nullptr,
                           {},
                           {}};

}  // namespace

void watch_color_scheme() { watch(portal_settings); }

std::optional<std::uint32_t> read_portal_color_scheme() {
  GErrorOut err;
  GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  if (!bus) return std::nullopt;
  GVariantRef reply(g_dbus_connection_call_sync(bus.get(), kPortal, kPortalPath, kPortalSettings, "Read",
                                                portal_read_args(), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &err));
  return scheme_of_read(reply.get());
}

void watch_sleep() { watch(logind_sleep); }

}  // namespace velmor
