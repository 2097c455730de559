/*
 * Builds the one shared settings object on the first call and returns a reference to it.
 */
#include "windows/window_settings.h"

namespace velmor {

WindowSettings& window_settings() {
  static WindowSettings s;
  return s;
}

}  // namespace velmor
