// POWER: logind's sleep and idle inhibitor on the system bus, and the
// screensaver's inhibit on the session bus for the display. Both go when
// released, and at exit: logind's with its descriptor, the screensaver's
// with an UnInhibit, since not every screensaver watches its peers leave.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "launcher/unique_fd.h"
#include "services/services_glue.h"
#include "services/system_services.h"
#include "services/desktop_requests/rows.h"

namespace velmor {

namespace {

// The Inhibit calls are synchronous, so each can hold the calling thread for up to five seconds.
constexpr int kCallTimeoutMs = 5000;
constexpr const char* kWhy = "The application keeps the computer awake";

struct PowerState {
  // The lock lasts as long as this descriptor is open; closing it is the release.
  UniqueFd sleep_inhibitor;        // logind's descriptor
  GRef<GDBusConnection> session;   // the connection the screensaver cookie belongs to
  guint32 screensaver_cookie = 0;  // 0: none
};
PowerState& power() {
  static PowerState s;
  return s;
}

// Returns an empty descriptor on failure, which on_power() reads as "not held" and so tries again
// at the next request.
UniqueFd inhibit_sleep() {
  GErrorOut err;
  GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &err));
  if (!bus) {
    debug_command(std::string("POWER: no system bus: ") + err.message(), current_command());
    return UniqueFd();
  }
  std::string who = utf8_replace_invalid(settings().title);
  GUnixFDList* out_fds = nullptr;
  GVariantRef reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep:idle", who.c_str(), kWhy, "block"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &out_fds, nullptr, &err));
  // Owned before the check, so the list is freed on the failure path too.
  GRef<GUnixFDList> fds(out_fds);
  if (!reply || !fds) {
    debug_command(std::string("POWER: logind refused Inhibit: ") + err.message(), current_command());
    return UniqueFd();
  }
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  // The reply carries an index into the list, not a descriptor. g_unix_fd_list_get returns a
  // duplicate, which stays open after the list and its own copy are gone.
  return UniqueFd(g_unix_fd_list_get(fds.get(), index, nullptr));
}

// Stores the connection along with the cookie, because UnInhibit has to come from the peer that
// made the request. On failure the cookie stays 0.
bool inhibit_screensaver(PowerState& s) {
  GErrorOut err;
  s.session.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  if (!s.session) {
    debug_command(std::string("POWER: no session bus: ") + err.message(), current_command());
    return false;
  }
  std::string who = utf8_replace_invalid(settings().title);
  GVariantRef reply(g_dbus_connection_call_sync(s.session.get(), "org.freedesktop.ScreenSaver",
                                                "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                                "Inhibit", g_variant_new("(ss)", who.c_str(), kWhy),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                                &err));
  if (!reply) {
    debug_command(std::string("POWER: the screensaver refused Inhibit: ") + err.message(), current_command());
    return false;
  }
  g_variant_get(reply.get(), "(u)", &s.screensaver_cookie);
  return true;
}

void release_screensaver(PowerState& s) {
  if (!s.screensaver_cookie || !s.session) return;
  // Sent without waiting for an answer. The cookie is cleared right after, so a second release
  // sends nothing.
  g_dbus_connection_call(s.session.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                         "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", s.screensaver_cookie),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  s.screensaver_cookie = 0;
}

}  // namespace

// Brings the two inhibitors to the wanted state, each on its own. One that is already held is kept
// and not asked for again, so repeated requests do not pile up locks that a single release would
// miss.
void on_power(Engine*, Command& record) {
  const auto& args = record.args<PowerArgs>();
  PowerRequest want = power_request(split_op(args.request, false));
  PowerState& s = power();
  bool ok = true;
  if (want.system && !s.sleep_inhibitor) {
    s.sleep_inhibitor = inhibit_sleep();
    ok = static_cast<bool>(s.sleep_inhibitor);
  } else if (!want.system) {
    s.sleep_inhibitor.reset();
  }
  if (want.display && !s.screensaver_cookie) {
    // The call stands before `&& ok` so that the display is still inhibited when the sleep lock
    // failed; the answer is then kNotOk although one of them holds.
    ok = inhibit_screensaver(s) && ok;
  } else if (!want.display) {
    release_screensaver(s);
  }
  reply(args.id, ok ? kOk : kNotOk);
}

// For the exit. It returns early when no cookie is held, which saves the blocking flush.
void release_power() {
  PowerState& s = power();
  if (!s.screensaver_cookie || !s.session) return;
  release_screensaver(s);
  // The call must be on its way before the process ends.
  g_dbus_connection_flush_sync(s.session.get(), nullptr, nullptr);
}

}  // namespace velmor
