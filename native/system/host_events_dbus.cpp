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
  static_cast<ServiceSignal*>(data)->owner = owner ? owner : "";
}

void on_owner_gone(GDBusConnection*, const gchar*, gpointer data) { static_cast<ServiceSignal*>(data)->owner.clear(); }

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

ServiceSignal portal_settings{G_BUS_TYPE_SESSION,
                              "org.freedesktop.portal.Desktop",
                              "/org/freedesktop/portal/desktop",
                              "org.freedesktop.portal.Settings",
                              "SettingChanged",
                              "(ssv)",
                              &on_setting_changed,
                              {},
                              {}};
ServiceSignal logind_sleep{G_BUS_TYPE_SYSTEM,
                           "org.freedesktop.login1",
                           "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager",
                           "PrepareForSleep",
                           "(b)",
                           &on_prepare_for_sleep,
                           {},
                           {}};

}  // namespace

void watch_color_scheme() { watch(portal_settings); }

void watch_sleep() { watch(logind_sleep); }

}  // namespace velmor
