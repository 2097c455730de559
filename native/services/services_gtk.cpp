#include "services/services.h"

#include "services/dialogs.h"

namespace velmor {

void start_services() {
  register_dialog_commands();
  autodlg_arm();
}

}  // namespace velmor
