// SHELL: open with the default handler, reveal in the file manager, trash.
// Targets go to GIO as file names or URIs, never through a shell and never
// as a program's options. On a Wayland desktop the OpenURI portal takes what
// neither GIO's handlers nor a file manager on the bus can do.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/unique_fd.h"
#include "services/services_glue.h"
#include "services/system_services.h"
#include "services/desktop_requests/rows.h"
#include "system/portal.h"
#include "system/portal_dbus.h"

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

// Asks the desktop's OpenURI portal, on a Wayland session only: OpenFile or
// OpenDirectory (a file's folder) for a local `path`, OpenURI for any other
// `uri`. done(whether the portal opened it), at once where there is none.
void open_through_portal(const char* method, std::string path, std::string uri, std::function<void(bool)> done) {
  if (!portal::wayland_session()) {
    done(false);
    return;
  }
  portal::when_available(portal::kOpenURI, [method, path = std::move(path), uri = std::move(uri),
                                            done = std::move(done)](bool offered) {
    if (!offered) {
      done(false);
      return;
    }
    // The portal takes the file as a descriptor that names it, not as a path.
    GRef<GUnixFDList> fds;
    if (!path.empty()) {
      UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
      fds = adopt(g_unix_fd_list_new());
      if (!fd || g_unix_fd_list_append(fds.get(), fd.get(), nullptr) < 0) {
        done(false);
        return;
      }
    }
    portal::request(
        portal::kOpenURI, method,
        [&](const std::string& tok) {
          GVariant* opts = portal::options(tok);
          const std::string parent = portal::parent_window();
          return fds ? g_variant_new("(sh@a{sv})", parent.c_str(), 0, opts)
                     : g_variant_new("(ss@a{sv})", parent.c_str(), uri.c_str(), opts);
        },
        [done](std::uint32_t code, GVariant*) {
          if (code != portal::success) debug_log("launcher: the portal did not open it (%u)\n", code);
          done(code == portal::success);
        },
        fds.get());
  });
}

void open_target(std::string_view id, const std::string& target) {
  if (target.empty()) return reply(id, cannot_open_reply(OpenError::not_found));
  if (is_script_scheme(target)) return reply(id, cannot_open_reply(OpenError::no_association));
  std::string uri;
  if (has_uri_scheme(target)) {
    uri = target;
  } else {
    if (!exists(target)) return reply(id, cannot_open_reply(OpenError::not_found));
    GCharPtr u(g_file_get_uri(file_for(target).get()));
    uri = u.get();
  }
  GErrorOut err;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return reply(id, kOk);
  debug_log("launcher: cannot open %s: %s\n", uri.c_str(), err.message());
  const OpenError why = open_error(err.get());
  if (why != OpenError::no_association) return reply(id, cannot_open_reply(why));
  // The desktop may know a handler that this process cannot see.
  GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  open_through_portal(path ? "OpenFile" : "OpenURI", path ? path.get() : "", uri, [id = std::string(id)](bool opened) {
    reply(id, opened ? std::string(kOk) : cannot_open_reply(OpenError::no_association));
  });
}

void open_folder_of(GFile* file) {
  GRef<GFile> parent(g_file_get_parent(file));
  if (!parent) return;
  GCharPtr uri(g_file_get_uri(parent.get()));
  g_app_info_launch_default_for_uri(uri.get(), nullptr, nullptr);
}

// Without a file manager on the bus, the portal shows the folder (and
// highlights the file where the desktop can), else the folder is opened.
void on_shown(GObject* source, GAsyncResult* res, gpointer data) {
  GRef<GFile> file(static_cast<GFile*>(data));
  GErrorOut err;
  GVariantRef answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err));
  if (answer) return;
  debug_log("launcher: ShowItems failed (%s): opening the folder\n", err.message());
  GCharPtr path(g_file_get_path(file.get()));
  if (!path) return open_folder_of(file.get());
  open_through_portal("OpenDirectory", path.get(), "", [p = std::string(path.get())](bool shown) {
    if (!shown) open_folder_of(file_for(p).get());
  });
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
  if (a.op == "open") return open_target(args.id, a.arg);
  std::string answer = a.op == "reveal" ? reveal(a.arg)
                       : a.op == "trash"  ? trash(a.arg)
                                          : std::string(kUnknownOp);
  reply(args.id, answer);
}

}  // namespace velmor
