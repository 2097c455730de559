#include "services/permissions.h"

#include "launcher/dispatcher.h"
#include "services/device_services.h"

namespace velmor {

namespace {

constexpr std::string_view kGranted[] = {"accessibility", "screen", "notifications", "microphone", "camera"};

// Nothing can verify the user here: one "not verified" answer per AUTH,
// at once, without showing anything. The reason is not used.
void on_auth(Engine*, Command& rec) { reply(rec.id, R"({"ok":false})"); }

// PERMREQ asks nothing of the user: it answers as PERMCHK does.
void on_permission(Engine*, Command& rec) { reply(rec.id, permission_reply(rec.text)); }

}  // namespace

std::string_view permission_reply(std::string_view name) {
  for (std::string_view g : kGranted) {
    if (name == g) return R"({"status":"granted"})";
  }
  return R"({"status":"unsupported"})";
}

void register_permissions() {
  set_handler(Cmd::auth, &on_auth);
  set_handler(Cmd::perm, &on_permission);
}

}  // namespace velmor
