#include "launcher/app.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "launcher/ui_queue.h"
#include "system/theme.h"

namespace velmor {

namespace {

constexpr const char* kNoDisplay =
    "velmor: cannot create the webview window: this process has no visible window station "
    "(service/CI/sandbox session?).\nvelmor: the app code is likely fine; run from an interactive "
    "desktop session.\n";

void on_quit(Engine*, Command&) { quit_ui_loop(); }

// Temporary folder as the working directory, so relative paths a page or
// the backend hands us never land in the caller's folder.
void enter_temp_dir() {
  const char* tmp = g_get_tmp_dir();
  if (tmp && *tmp) {
    if (::chdir(tmp) != 0) debug_log("launcher: cannot enter %s\n", tmp);
  }
}

// Opens the display. False when no display server can be reached.
bool open_display() {
  if (const char* d = std::getenv("DISPLAY"); d && *d) gdk_set_allowed_backends("x11");
  return gtk_init_check(nullptr, nullptr);
}

[[noreturn]] void shut_down() {
  begin_closing();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

void quit_ui_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

int run_window_host(const std::vector<std::string_view>& args) {
  Settings& s = settings();
  s.apply_arguments(args);
  enter_temp_dir();
  if (!open_display()) {
    std::fputs(kNoDisplay, stderr);
    return 3;
  }
  int fd = connect_backend(s.pipe_path.c_str());
  if (fd < 0) {
    std::fprintf(stderr, "launcher: cannot connect to %s\n", s.pipe_path.c_str());
    return 1;
  }
  set_backend_fd(fd);
  greet();
  s.read_environment();

  set_ui_poster(&ui_post);
  set_handler(Cmd::quit, &on_quit);

  // Until the web engine is built in, the host runs as in no-main-window
  // mode: no window, the UI loop alone.
  s.no_main_window = true;
  send_theme_event();
  start_reader(fd);
  gtk_main();
  shut_down();
}

}  // namespace velmor
