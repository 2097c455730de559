#include "web/popups.h"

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
  std::string out = "POPUP {\"window\":";
  if (window) {
    append_json_quoted(*window, out);
  } else {
    out += "null";
  }
  out += ",\"url\":";
  append_json_quoted(url, out);
  out += ",\"action\":\"";
  out.append(action);
  out += "\"}";
  return out;
}

std::string popup_action(bool has_window, std::string_view decision, std::string_view default_action) {
  if (ends_question(decision)) return std::string(decision);
  if (has_window) return "window";
  if (ends_question(default_action)) return std::string(default_action);
  return "external";
}

int popup_width(int requested) { return requested < 120 ? 900 : requested; }
int popup_height(int requested) { return requested < 90 ? 600 : requested; }

}  // namespace velmor
