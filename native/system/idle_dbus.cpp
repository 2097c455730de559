// The user's idle time from the desktop's own idle monitor. On a Wayland
// desktop only the compositor sees every input; GNOME's publishes it as
// org.gnome.Mutter.IdleMonitor, in milliseconds.
#include <gio/gio.h>

#include "launcher/gobject_ptr.h"
#include "system/queries_glue.h"

namespace velmor {

namespace {

constexpr const char* kIdleMonitor = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kCorePath = "/org/gnome/Mutter/IdleMonitor/Core";
// A monitor that does not answer must not hold the UI for long.
constexpr int kTimeoutMs = 1000;

}  // namespace

std::optional<std::uint64_t> desktop_idle_milliseconds() {
  GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return std::nullopt;
  GVariantRef reply(g_dbus_connection_call_sync(bus.get(), kIdleMonitor, kCorePath, kIdleMonitor, "GetIdletime",
                                                nullptr, G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kTimeoutMs, nullptr, nullptr));
  if (!reply) return std::nullopt;
  guint64 ms = 0;
  g_variant_get(reply.get(), "(t)", &ms);
  return ms;
}

}  // namespace velmor
