// NOTIFY: the request's action list, the texts sent to the notification
// server, and the events its answers become.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct NotifyAction {
  std::string id;
  std::string title;  // the id when the object has no string "title"
  bool reply = false;
  std::string placeholder;
};

// The action objects of an action text, in order. The text is cut into its
// top-level {...} objects by a scan that knows only strings and braces, so
// it need not be a well-formed array; objects without a string "id" are
// skipped.
std::vector<NotifyAction> parse_notify_actions(std::string_view text);

// The string member `key` of an object's text, decoded: the object's own
// key (not the same text in a value or a nested object), its first
// occurrence; false when missing, not a string, or the object is not JSON
// up to the end of that value.
bool notify_string_member(std::string_view object, std::string_view key, std::string& out);

// The notification's body: the body, and the subtitle on a line of its own
// below it.
std::string notify_body(std::string_view body, std::string_view subtitle);

// Quote, ampersand, apostrophe, less-than and greater-than as entities.
std::string xml_escaped(std::string_view text);

// The action keys given to the server and what an invoked key reports.
inline constexpr std::string_view kNotifyDefaultAction = "default";
inline constexpr std::string_view kNotifyActionPrefix = "action:";
std::string notify_action_key(std::string_view action_id);

// "NOTIFYCLICK id" for a key that names no action (the default action, a
// click on the body), else "NOTIFYACTION id TAB action TAB reply", the reply
// with backslash, LF, TAB and CR escaped.
std::string notify_event(std::string_view notification_id, std::string_view key, std::string_view reply = {});

}  // namespace velmor
