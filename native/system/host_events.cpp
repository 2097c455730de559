#include "system/host_events.h"

#include <vector>

namespace velmor {

namespace {

std::vector<ScreensListener>& screens_listeners() {
  static std::vector<ScreensListener> fns;
  return fns;
}

}  // namespace

void add_screens_listener(ScreensListener fn) {
  if (fn) screens_listeners().push_back(fn);
}

void notify_screens_listeners() {
  for (ScreensListener fn : screens_listeners()) fn();
}

std::optional<bool> dark_of_color_scheme(std::uint32_t scheme) {
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return std::nullopt;
}

}  // namespace velmor
