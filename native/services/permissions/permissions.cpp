#include "services/permissions.h"

#include "launcher/dispatcher.h"
#include "services/permissions/rows.h"

namespace velmor {

namespace {

constexpr std::string_view kGranted[] = {"accessibility", "screen", "notifications", "microphone", "camera"};

}  // namespace

// Nothing can verify the user here: one "not verified" answer per AUTH,
// at once, without showing anything. The reason is not used.
void on_auth(Engine*, Command& rec) { reply(rec.args<AuthArgs>().id, R"({"ok":false})"); }

// PERMREQ asks nothing of the user: it answers as PERMCHK does.
void on_permission(Engine*, Command& rec) {
  const auto& a = rec.args<PermissionArgs>();
  reply(a.id, permission_reply(a.name));
}

std::string_view permission_reply(std::string_view name) {
  for (std::string_view g : kGranted) {
    if (name == g) return R"({"status":"granted"})";
  }
  return R"({"status":"unsupported"})";
}

}  // namespace velmor
