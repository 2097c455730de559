/*
 * Translates between the backend's notification texts and the server's, with no state of its own.
 * On the way out the action text becomes a list of actions, the subtitle joins the body, and each
 * action id gets a prefix to serve as the server's key. On the way back notify_event() uses that
 * prefix to tell an action from a click and strips it again.
 */
#include "services/notify_request.h"

#include "launcher/json_read.h"
#include "launcher/text.h"

namespace velmor {

// On false `out` is untouched, so a placeholder that is missing stays empty.
bool notify_string_member(std::string_view object, std::string_view key, std::string& out) {
  std::optional<JsonMember> member = json_member(object, key);
  if (!member || !member->string) return false;
  out = std::move(*member->string);
  return true;
}

// For [{"id":"a","x":{}}] `open` is 1; the brace at 16 only lowers the depth to 1, and the one at
// 17 ends the object, giving substr(1, 17). An object that is never closed yields nothing.
std::vector<NotifyAction> parse_notify_actions(std::string_view text) {
  std::vector<NotifyAction> out;
  bool in_string = false;
  int depth = 0;
  std::size_t open = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      if (depth++ == 0) open = i;
    } else if (c == '}' && depth > 0) {
      if (--depth > 0) continue;
      std::string_view object = text.substr(open, i - open + 1);
      NotifyAction a;
      if (!notify_string_member(object, "id", a.id)) continue;
      if (!notify_string_member(object, "title", a.title)) a.title = a.id;
      // A reply field is asked for by a value that starts with "true".
      std::optional<JsonMember> reply = json_member(object, "reply");
      a.reply = reply && starts_with(reply->raw, "true");
      if (a.reply) notify_string_member(object, "placeholder", a.placeholder);
      out.push_back(std::move(a));
    }
  }
  return out;
}

std::string notify_body(std::string_view body, std::string_view subtitle) {
  std::string out(body);
  if (!subtitle.empty()) {
    if (!out.empty()) out += '\n';
    out += subtitle;
  }
  return out;
}

std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is looked at once, so the ampersand of an added entity is not escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string notify_action_key(std::string_view action_id) {
  return std::string(kNotifyActionPrefix) + std::string(action_id);
}

std::string notify_event(std::string_view notification_id, std::string_view key, std::string_view reply) {
  // For notification 7, "default" gives "NOTIFYCLICK 7" and "action:open" gives NOTIFYACTION with
  // 7, "open" and an empty reply; the tab before the reply is written even then.
  if (!starts_with(key, kNotifyActionPrefix)) return "NOTIFYCLICK " + std::string(notification_id);
  std::string line = "NOTIFYACTION ";
  line += notification_id;
  line += '\t';
  line += key.substr(kNotifyActionPrefix.size());
  line += '\t';
  line += wire_escaped(reply);  // the reply on one line
  return line;
}

}  // namespace velmor
