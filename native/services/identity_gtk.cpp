/*
 * Settles which id the desktop knows this process by and keeps a desktop file under that id.
 * application_id() feeds the window class, the file's name and its wm_class, so the three agree.
 * The text is built in application_desktop_text() and reaches the disk through write_if_changed(),
 * which the autostart file uses as well. apply_process_identity() has to run before the first
 * window, since it sets the class that windows take.
 */
#include "services/identity_glue.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <glib/gstdio.h>

#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "services/identity.h"

namespace velmor {

namespace {

std::string own_executable() {
  GCharPtr path(g_file_read_link("/proc/self/exe", nullptr));
  return path ? std::string(path.get()) : std::string("velmor-launcher");
}

}  // namespace

const std::string& application_id() {
  // Computed on the first call and kept, so a title that changes later leaves the id as it was.
  static const std::string id = app_id(settings().title);
  return id;
}

std::string application_desktop_text(bool autostart, const std::string& exec) {
  const Settings& s = settings();
  DesktopEntry e;
  e.name = utf8_replace_invalid(s.title.empty() ? app_short_name(s.title) : s.title);
  e.exec = exec;
  if (s.icon_path) e.icon = utf8_replace_invalid(*s.icon_path);
  e.wm_class = application_id();
  e.autostart = autostart;
  return desktop_file_text(e);
}

bool write_if_changed(const std::string& path, const std::string& text) {
  gchar* old = nullptr;
  gsize len = 0;
  // A file that is missing or unreadable counts as different and goes on to the write.
  if (g_file_get_contents(path.c_str(), &old, &len, nullptr)) {
    GCharPtr own(old);
    if (std::string_view(old, len) == text) return true;
  }
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  // Mode 0700 applies to folders created here; existing ones keep theirs.
  if (g_mkdir_with_parents(dir.get(), 0700) != 0) return false;
  GErrorOut err;
  if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &err)) {
    debug_log("launcher: cannot write %s: %s\n", path.c_str(), err.message());
    return false;
  }
  return true;
}

void ensure_desktop_file() {
  std::string path = std::string(g_get_user_data_dir()) + "/applications/" + application_id() + ".desktop";
  const auto& exe = settings().app_exe;
  write_if_changed(path, application_desktop_text(false, exe ? *exe : own_executable()));
}

void apply_process_identity() {
  // Windows are matched to the desktop file by their class (the name part
  // stays the program's own, as GLib's messages name it).
  gdk_set_program_class(application_id().c_str());
  if (settings().app_exe) ensure_desktop_file();
}

}  // namespace velmor
