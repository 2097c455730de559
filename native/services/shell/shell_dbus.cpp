// SHELL: open with the default handler, reveal in the file manager, trash.
// Targets go to GIO as file names or URIs, never through a shell and never
// as a program's options.
#include <gio/gio.h>
#include <sys/stat.h>

#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "services/services_glue.h"
#include "services/system_services.h"
#include "services/desktop_requests/rows.h"

namespace velmor {

namespace {

bool exists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// A file name as a GFile: relative names are the launcher's working folder's.
GRef<GFile> file_for(const std::string& path) { return adopt(g_file_new_for_path(path.c_str())); }

OpenError open_error(const GError* e) {
  if (e && e->domain == G_IO_ERROR && e->code == G_IO_ERROR_NOT_FOUND) return OpenError::not_found;
  if (e && e->domain == G_IO_ERROR && e->code == G_IO_ERROR_PERMISSION_DENIED) return OpenError::access_denied;
  return OpenError::no_association;
}

std::string open_target(const std::string& target) {
  if (target.empty()) return cannot_open_reply(OpenError::not_found);
  if (is_script_scheme(target)) return cannot_open_reply(OpenError::no_association);
  std::string uri;
  if (has_uri_scheme(target)) {
    uri = target;
  } else {
    if (!exists(target)) return cannot_open_reply(OpenError::not_found);
    GCharPtr u(g_file_get_uri(file_for(target).get()));
    uri = u.get();
  }
  GErrorOut err;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    debug_log("launcher: cannot open %s: %s\n", uri.c_str(), err.message());
    return cannot_open_reply(open_error(err.get()));
  }
  return std::string(kOk);
}

void open_folder_of(GFile* file) {
  GRef<GFile> parent(g_file_get_parent(file));
  if (!parent) return;
  GCharPtr uri(g_file_get_uri(parent.get()));
  g_app_info_launch_default_for_uri(uri.get(), nullptr, nullptr);
}

// Without a file manager on the bus, the folder itself is opened.
void on_shown(GObject* source, GAsyncResult* res, gpointer data) {
  GRef<GFile> file(static_cast<GFile*>(data));
  GErrorOut err;
  GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err));
  if (reply) return;
  debug_log("launcher: ShowItems failed (%s): opening the folder\n", err.message());
  open_folder_of(file.get());
}

std::string reveal(const std::string& target) {
  if (!exists(target)) return std::string(kNoSuchFile);
  GRef<GFile> file = file_for(target);
  GCharPtr uri(g_file_get_uri(file.get()));
  GErrorOut err;
  GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  if (!bus) {
    open_folder_of(file.get());
    return std::string(kOk);
  }
  const gchar* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &on_shown, file.release());
  return std::string(kOk);
}

std::string trash(const std::string& target) {
  if (!exists(target)) return std::string(kNoSuchFile);
  GErrorOut err;
  if (!g_file_trash(file_for(target).get(), nullptr, &err)) {
    debug_log("launcher: cannot trash %s: %s\n", target.c_str(), err.message());
    return std::string(kTrashFailed);
  }
  return std::string(kOk);
}

}  // namespace

void on_shell(Engine*, Command& record) {
  const auto& args = record.args<ShellArgs>();
  OpArg a = split_op(args.request, true);
  std::string answer = a.op == "open"     ? open_target(a.arg)
                       : a.op == "reveal" ? reveal(a.arg)
                       : a.op == "trash"  ? trash(a.arg)
                                          : std::string(kUnknownOp);
  reply(args.id, answer);
}

}  // namespace velmor
