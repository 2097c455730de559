// Registration of each service's commands (called by start_services).
#pragma once

namespace velmor {

void register_dialog_commands();
void register_notify_commands();
void register_shell_commands();
void register_power_commands();
void register_sound_commands();
void register_login_commands();
void register_taskbar_commands();

}  // namespace velmor
