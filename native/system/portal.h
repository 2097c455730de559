// The naming rules of the desktop portals (xdg-desktop-portal): the handle
// tokens the launcher picks, the Request object path the portal derives
// from one (so a Response signal can be listened for before the call that
// triggers it is made), and how a parent window is named.
//
// Pure: no GLib here. The D-Bus side is in portal_dbus.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor::portal {

// Response codes of org.freedesktop.portal.Request, and the launcher's own
// code for a call the portal answered with an error (no Request was made).
enum Response : std::uint32_t { success = 0, cancelled = 1, failed = 2, unanswered = 0xffffffffu };

// A handle token: letters, digits and underscores only, unique in the
// process ("velmor_" and the counter).
std::string token(std::uint64_t n);

// ":1.42" -> "1_42": the caller's unique name as a path element.
std::string sender_element(std::string_view unique_name);

// /org/freedesktop/portal/desktop/request/SENDER/TOKEN
std::string request_path(std::string_view unique_name, std::string_view token);

// The parent_window of a portal call for an X11 window: "x11:" and its id
// in hexadecimal; empty for no window.
std::string x11_parent_window(unsigned long xid);

}  // namespace velmor::portal
