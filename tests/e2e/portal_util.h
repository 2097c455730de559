// The test side of velmor-test-portal (tests/services/test_portal.cpp), the
// desktop portal of the Wayland test session (tests/session.sh with
// VELMOR_SESSION_WAYLAND=1 or xwayland). It owns org.freedesktop.portal.Desktop
// on the session bus and speaks GlobalShortcuts, RemoteDesktop, Screenshot,
// OpenURI and Settings as xdg-desktop-portal does; this helper reads what it was
// asked and steers what it answers.
//
//   TEST(WaylandHotkeys, ActivatedGivesHotkey) {
//     if (!e2e::wayland_session()) GTEST_SKIP() << "needs the Wayland session";
//     e2e::Portal portal;                       // Reset(): a clean record
//     velmor::peer::Backend b(e2e::launch(...));
//     b.send("HKREG ...");
//     auto bind = portal.wait_call("GlobalShortcuts", "BindShortcuts");
//     ASSERT_TRUE(bind);                         // (*bind)["args"][1]: the shortcuts
//     ASSERT_TRUE(portal.wait_bound("the-id"));  // the Response has gone out
//     EXPECT_EQ(portal.activate("the-id"), 1u);  // Activated to its session
//     ... b.wait_for("HOTKEY ...") ...
//   }
//
//   portal.refuse("GlobalShortcuts", "BindShortcuts", 1);  // the user says no
//   portal.wait_keys(2);                        // [{"kind":"keysym","value":97,"state":1}, ...]
//   portal.set_picture({.width = 1280, .height = 800, .rgb = 0x3366cc,
//                       .marker_x = 10, .marker_y = 20, .marker_rgb = 0xff0000});
//   portal.wait_pending() / portal.answer(handle, 0);  // interactive requests
//
// Interface names may be short ("Screenshot") or full. A call record is
// {"interface","method","sender","args":[...],"handle"?,"response"?}: args
// are the call's parameters as JSON (a{sv} as objects), "response" is there
// once the Response went out (0, 1, 2, or "closed" when the caller closed
// the request). The default picture is 1280x800 of 0x3366cc with one
// 0xff0000 pixel at 10,20.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "e2e_util.h"
#include "launcher/gobject_ptr.h"

namespace e2e {

class Portal {
 public:
  struct Picture {
    unsigned width = 1280, height = 800, rgb = 0x3366cc;
    unsigned marker_x = 10, marker_y = 20, marker_rgb = 0xff0000;
  };

  // Connects to the session's portal and clears its record (calls, keys,
  // refusals, the picture; sessions of launchers still running stay).
  Portal() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    if (!bus_) throw std::runtime_error("no session bus");
    call("Reset");
  }

  void reset() { call("Reset"); }

  // Every call recorded since the last reset, optionally only those of
  // `iface` and `method`.
  nlohmann::json calls(std::string_view iface = {}, std::string_view method = {}) {
    nlohmann::json all = text("Calls"), out = nlohmann::json::array();
    for (auto& c : all)
      if (matches(c, iface, method)) out.push_back(c);
    return out;
  }

  // The first such call, waiting for it.
  std::optional<nlohmann::json> wait_call(std::string_view iface, std::string_view method,
                                          std::chrono::milliseconds timeout = 10s) {
    std::optional<nlohmann::json> found;
    eventually([&] {
      auto list = calls(iface, method);
      if (!list.empty()) found = list[0];
      return found.has_value();
    }, timeout);
    return found;
  }

  // Keys the RemoteDesktop keyboard accepted: {"session","kind","value","state"}.
  nlohmann::json keys() { return text("Keys"); }
  std::optional<nlohmann::json> wait_keys(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    nlohmann::json list;
    if (!eventually([&] { return (list = keys()).size() >= n; }, timeout)) return std::nullopt;
    return list;
  }

  // Sessions (open and closed): {"handle","interface","sender","started",
  // "devices","shortcuts":[{"id","description","preferred_trigger",
  // "trigger_description"}],"closed"}.
  nlohmann::json sessions(std::string_view iface = {}) {
    nlohmann::json all = text("Sessions"), out = nlohmann::json::array();
    for (auto& s : all)
      if (iface.empty() || same_iface(s.value("interface", ""), iface)) out.push_back(s);
    return out;
  }

  // True once an open GlobalShortcuts session has `id` bound.
  bool wait_bound(const std::string& id, std::chrono::milliseconds timeout = 10s) {
    return eventually([&] {
      for (auto& s : sessions("GlobalShortcuts")) {
        if (s.value("closed", true)) continue;
        for (auto& b : s["shortcuts"])
          if (b.value("id", "") == id) return true;
      }
      return false;
    }, timeout);
  }

  // Emits Activated / Deactivated for `id`; the number of sessions reached.
  unsigned activate(const std::string& id) { return count("Activate", id); }
  unsigned deactivate(const std::string& id) { return count("Deactivate", id); }

  // The next request of `iface` (and `method`; empty: any) answers
  // `response` (1: cancelled by the user, 2: other) with no results.
  void refuse(const std::string& iface, const std::string& method, unsigned response) {
    call("Refuse", g_variant_new("(ssu)", iface.c_str(), method.c_str(), response));
  }

  void set_picture(const Picture& p) {
    call("SetPicture", g_variant_new("(uuuuuu)", p.width, p.height, p.rgb, p.marker_x, p.marker_y, p.marker_rgb));
  }

  // Requests waiting for the user (an interactive screenshot, a colour pick).
  nlohmann::json pending() { return text("Pending"); }
  std::optional<std::string> wait_pending(std::chrono::milliseconds timeout = 10s) {
    std::optional<std::string> handle;
    eventually([&] {
      auto list = pending();
      if (!list.empty()) handle = list[0].get<std::string>();
      return handle.has_value();
    }, timeout);
    return handle;
  }
  void answer(const std::string& handle, unsigned response) {
    call("Answer", g_variant_new("(ou)", handle.c_str(), response));
  }

  // The portal restarts: a new connection owns the name, knowing no session
  // of before. Returns once the new one has it.
  void restart() {
    const std::string before = owner();
    call("Restart");
    if (!eventually([&] {
          std::string now = owner();
          return !now.empty() && now != before;
        }))
      throw std::runtime_error("velmor-test-portal did not come back");
  }

  // The desktop ends a session (its Closed signal).
  void close_session(const std::string& handle) { call("CloseSession", g_variant_new("(o)", handle.c_str())); }
  void set_color_scheme(unsigned scheme) { call("SetColorScheme", g_variant_new("(u)", scheme)); }
  // "s": the session handle as xdg-desktop-portal sends it; "o": as an object path.
  void set_session_handle_type(const std::string& type) {
    call("SetSessionHandleType", g_variant_new("(s)", type.c_str()));
  }

 private:
  std::string owner() {
    velmor::GVariantRef r(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetNameOwner",
                                                      g_variant_new("(s)", "org.freedesktop.portal.Desktop"),
                                                      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                      nullptr));
    const char* name = nullptr;
    if (r) g_variant_get(r.get(), "(&s)", &name);
    return name ? name : "";
  }
  static bool same_iface(std::string_view full, std::string_view want) {
    return full == want || (full.size() > want.size() && full.substr(full.size() - want.size()) == want &&
                            full[full.size() - want.size() - 1] == '.');
  }
  static bool matches(const nlohmann::json& c, std::string_view iface, std::string_view method) {
    return (iface.empty() || same_iface(c.value("interface", ""), iface)) &&
           (method.empty() || c.value("method", "") == method);
  }

  velmor::GVariantRef call(const char* method, GVariant* args = nullptr) {
    velmor::GErrorOut err;
    velmor::GVariantRef r(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.portal.Desktop",
                                                      "/org/velmor/TestPortal", "org.velmor.TestPortal", method, args,
                                                      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &err));
    if (!r) throw std::runtime_error(std::string("velmor-test-portal ") + method + ": " + err.message());
    return r;
  }
  nlohmann::json text(const char* method) {
    auto r = call(method);
    const char* s = nullptr;
    g_variant_get(r.get(), "(&s)", &s);
    return nlohmann::json::parse(s);
  }
  unsigned count(const char* method, const std::string& id) {
    auto r = call(method, g_variant_new("(s)", id.c_str()));
    guint32 n = 0;
    g_variant_get(r.get(), "(u)", &n);
    return n;
  }

  velmor::GRef<GDBusConnection> bus_;
};

}  // namespace e2e
