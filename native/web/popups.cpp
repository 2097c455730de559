/*
 * Formats the two popup event lines, turns an answer into an action, and reads the size and place
 * a page asks for. The functions keep no state, so they need no order of calls. Parsed sizes go on
 * to the width and height functions, which replace those that are too small.
 */
#include "web/popups.h"

#include <cctype>

#include "launcher/json_writer.h"
#include "launcher/text.h"

namespace velmor {

namespace {
bool ends_question(std::string_view a) { return a == "external" || a == "deny"; }
}  // namespace

std::string popup_default(std::string_view policy) { return policy.empty() ? "external" : std::string(policy); }

std::string popupq_event(std::string_view token, std::string_view popup, std::string_view source,
                         std::string_view url, std::string_view default_action) {
  std::string out = "POPUPQ ";
  out.append(token).append(" ").append(popup).append("\t").append(source).append("\t").append(url).append("\t");
  out.append(default_action);
  return out;
}

std::string popup_event(const std::optional<std::string>& window, std::string_view url, std::string_view action) {
  JsonWriter w("POPUP ");
  w.object().member("window", window).member("url", url).member("action", action);
  return std::move(w.end()).take();
}

std::string popup_action(bool has_window, std::string_view decision, std::string_view default_action) {
  if (ends_question(decision)) return std::string(decision);
  // Any other decision, even an empty one, shows the popup if there is one. Without a window the
  // default decides, and a default of "window" ends as "external".
  if (has_window) return "window";
  if (ends_question(default_action)) return std::string(default_action);
  return "external";
}

PopupFeatures parse_popup_features(std::string_view text) {
  PopupFeatures f;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find(',', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(pos, end - pos);
    // After the last item this lies past the size, which ends the loop.
    pos = end + 1;
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    std::string key(trim(item.substr(0, eq)));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = trim(item.substr(eq + 1));
    // A value such as "auto" leaves its field unset instead of giving it a number.
    if (value.empty() || !(std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-')) continue;
    int v = parse_int(value);
    // A repeated key overwrites the earlier value: "left=5,screenX=9" gives a left of 9.
    if (key == "width") f.width = v;
    if (key == "height") f.height = v;
    if (key == "left" || key == "screenx") f.left = v;
    if (key == "top" || key == "screeny") f.top = v;
  }
  return f;
}

// An unset side arrives as 0 and gets the default; 119 becomes 900, while 120 is kept.
int popup_width(int requested) { return requested < 120 ? 900 : requested; }
int popup_height(int requested) { return requested < 90 ? 600 : requested; }

}  // namespace velmor
