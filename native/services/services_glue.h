// Registration of each service's commands (called by start_services).
#pragma once

namespace velmor {

void register_dialog_commands();
void register_notify_commands();

}  // namespace velmor
