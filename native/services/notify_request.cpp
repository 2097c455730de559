#include "services/notify_request.h"

#include "launcher/text.h"

namespace velmor {

namespace {

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

// Where the value of the object's own member `key` starts (after the colon
// and blanks). A key is a string at the object's top level followed by a
// colon, so the same text inside a value or a nested object never counts.
std::size_t value_start(std::string_view object, std::string_view key) {
  constexpr auto npos = std::string_view::npos;
  int depth = 0;
  for (std::size_t i = 0; i < object.size(); ++i) {
    char c = object[i];
    if (c == '"') {
      std::size_t start = i + 1, j = start;
      while (j < object.size() && object[j] != '"') j += object[j] == '\\' ? 2 : 1;
      if (j >= object.size()) return npos;
      if (depth == 1) {
        std::size_t k = skip_blanks(object, j + 1);
        if (k < object.size() && object[k] == ':' && object.substr(start, j - start) == key)
          return skip_blanks(object, k + 1);
      }
      i = j;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return npos;
}

}  // namespace

bool notify_string_member(std::string_view object, std::string_view key, std::string& out) {
  std::size_t i = value_start(object, key);
  if (i == std::string_view::npos || i >= object.size() || object[i] != '"') return false;
  std::string v;
  for (++i; i < object.size(); ++i) {
    char c = object[i];
    if (c == '"') {
      out = std::move(v);
      return true;
    }
    if (c == '\\') {
      if (++i >= object.size()) return false;
      char e = object[i];
      v += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    } else {
      v += c;
    }
  }
  return false;
}

std::vector<NotifyAction> parse_notify_actions(std::string_view text) {
  std::vector<NotifyAction> out;
  bool in_string = false;
  int depth = 0;
  std::size_t open = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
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
      std::size_t v = value_start(object, "reply");
      a.reply = v != std::string_view::npos && object.substr(v, 4) == "true";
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
