#include "services/device_services.h"

namespace velmor {

void register_device_services() {
  register_secret_store();
  register_capture();
  register_drag_out();
  register_permissions();
}

}  // namespace velmor
