/*
 * Asks UPower over the system bus for the battery's state and the power source, blocking until the
 * answers are in, and returns them as one PowerFacts. Two GetAll calls share a connection: without
 * the display device's answer there is no result, while a failed daemon call just leaves
 * on_battery at its default.
 */
#include <gio/gio.h>

#include "launcher/gobject_ptr.h"
#include "system/queries_glue.h"

namespace velmor {

namespace {

constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";
// A UPower that does not answer must not hold the UI for long.
constexpr int kTimeoutMs = 1000;

// Returns the whole reply, a one-element tuple, so callers unwrap child 0; null on an error or
// timeout.
GVariantRef call_get_all(GDBusConnection* bus, const char* path, const char* iface) {
  return GVariantRef(g_dbus_connection_call_sync(bus, kUPower, path, "org.freedesktop.DBus.Properties", "GetAll",
                                                 g_variant_new("(s)", iface), G_VARIANT_TYPE("(a{sv})"),
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, nullptr));
}

// The type string decides what g_variant_get stores through &out, so T must match it: "b" writes a
// gboolean, which is why the flags pass through locals. A missing or differently typed property
// leaves out unchanged.
template <class T>
void read(GVariant* dict, const char* key, const char* type, T& out) {
  if (GVariantRef v{g_variant_lookup_value(dict, key, G_VARIANT_TYPE(type))}) g_variant_get(v.get(), type, &out);
}

}  // namespace

std::optional<PowerFacts> read_power() {
  GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  if (!bus) return std::nullopt;
  GVariantRef device = call_get_all(bus.get(), kDisplayDevice, "org.freedesktop.UPower.Device");
  if (!device) return std::nullopt;
  GVariantRef props(g_variant_get_child_value(device.get(), 0));
  PowerFacts p;
  gboolean present = FALSE;
  read(props.get(), "Type", "u", p.type);
  read(props.get(), "IsPresent", "b", present);
  read(props.get(), "Percentage", "d", p.percentage);
  read(props.get(), "State", "u", p.state);
  gint64 tte = 0;
  read(props.get(), "TimeToEmpty", "x", tte);
  p.present = present;
  p.time_to_empty = tte;
  if (GVariantRef daemon = call_get_all(bus.get(), "/org/freedesktop/UPower", kUPower)) {
    GVariantRef dprops(g_variant_get_child_value(daemon.get(), 0));
    gboolean on_battery = FALSE;
    read(dprops.get(), "OnBattery", "b", on_battery);
    p.on_battery = on_battery;
  }
  return p;
}

}  // namespace velmor
