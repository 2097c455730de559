// The desktop portals (xdg-desktop-portal, org.freedesktop.portal.Desktop on
// the session bus): whether the portal offers an interface, method calls
// that answer through a Request object's Response signal, and the portal's
// other signals, taken only from the portal's current owner.
//
// Glue: GDBus. UI thread only; every callback runs there.
#pragma once

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace velmor::portal {

inline constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
inline constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
inline constexpr const char* kOpenURI = "org.freedesktop.portal.OpenURI";
inline constexpr const char* kSession = "org.freedesktop.portal.Session";
inline constexpr const char* kDesktopPath = "/org/freedesktop/portal/desktop";

// A Wayland desktop session (XDG_SESSION_TYPE, WAYLAND_DISPLAY), where the
// portals take over from the X11 paths whatever backend GTK uses.
bool wayland_session();

// done(true) once the portal is known to offer `iface` (its version
// property reads); at once when that is known already.
void when_available(const char* iface, std::function<void(bool)> done);

// The parent_window of a portal call: the focused launcher window, else
// the main window, as "x11:ID"; empty on Wayland or without a window.
// (portal_x11.cpp)
std::string parent_window();

// An a{sv} of options: handle_token and the given members (floating
// values, consumed).
GVariant* options(const std::string& token, std::initializer_list<std::pair<const char*, GVariant*>> more = {});

// Calls `method` of `iface` with the parameters `args(token)` builds, whose
// options carry `token` as their handle_token, and hands the Request's
// Response to `done`: its code and results (a{sv}, never null, borrowed).
// A call the portal answers with an error gives portal::unanswered, a
// portal that leaves the bus before its Response portal::failed, both with
// empty results. `fds` (borrowed) carries the files that the parameters'
// handles ("h") index.
using OnResponse = std::function<void(std::uint32_t code, GVariant* results)>;
void request(const char* iface, const char* method, const std::function<GVariant*(const std::string&)>& args,
             OnResponse done, GUnixFDList* fds = nullptr);

// A method that answers at once (no Request); done(whether it succeeded).
void call(const char* iface, const char* method, GVariant* args, std::function<void(bool)> done);

// Every `member` signal of `iface` at `path` from the portal. Returns an id
// for unsubscribe().
unsigned subscribe(const char* iface, const char* member, const std::string& path,
                   std::function<void(GVariant* params)> handler);
void unsubscribe(unsigned id);

// `handler` runs whenever a portal takes the name after another left it
// (xdg-desktop-portal restarted): sessions made with the old one are gone,
// and what was bound there must be bound again.
void on_restarted(std::function<void()> handler);

// CreateSession of `iface`; done(the session's handle), empty when the
// portal refused or failed. The handle comes as a string from
// xdg-desktop-portal, as an object path from some others: either serves.
void create_session(const char* iface, std::function<void(const std::string& handle)> done);

}  // namespace velmor::portal
