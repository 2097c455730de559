/*
 * Start-up applies the process identity, then arms the dialog answerer; exit releases the inhibit.
 */
#include "services/services.h"

#include "services/dialogs.h"
#include "services/identity_glue.h"
#include "services/services_glue.h"

namespace velmor {

void start_services() {
  apply_process_identity();
  autodlg_arm();
}

void stop_services() { release_power(); }

}  // namespace velmor
