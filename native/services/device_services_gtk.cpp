/*
 * Makes the capture service known to the launcher by calling its registration.
 */
#include "services/device_services.h"

namespace velmor {

void register_device_services() {
  register_capture();
}

}  // namespace velmor
