// Popups: the popup policy, the POPUPQ and POPUP lines, the action an
// answer leads to, and the page box of a popup window.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// The default action of a question when no popup window is opened: the
// policy, or "external" when it is empty.
std::string popup_default(std::string_view policy);

// "POPUPQ token popup\tsource\turl\tdefault"; popup is "-" without a window.
std::string popupq_event(std::string_view token, std::string_view popup, std::string_view source,
                         std::string_view url, std::string_view default_action);

// "POPUP {"window":...,"url":...,"action":...}"; no window: null.
std::string popup_event(const std::optional<std::string>& window, std::string_view url, std::string_view action);

// What an answer (a POPUPR decision, or the default at the time-out) does:
// "window", "external" or "deny".
std::string popup_action(bool has_window, std::string_view decision, std::string_view default_action);

// The page box of a popup window in points: the requested size, or 900 by
// 600 for a side that is missing or too small.
int popup_width(int requested);
int popup_height(int requested);

// What a window.open features text asks for ("width=300,height=200,
// left=10,top=20"; screenX and screenY stand for left and top).
struct PopupFeatures {
  std::optional<int> width, height, left, top;
};
PopupFeatures parse_popup_features(std::string_view text);

}  // namespace velmor
