#include "launcher/app.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/display_backend.h"
#include "launcher/families.h"
#include "launcher/gobject_ptr.h"
#include "launcher/page_bridge.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "launcher/ui_queue.h"
#include "menus/menus.h"
#include "page_scripts.h"
#include "services/device_services.h"
#include "services/image_file.h"
#include "services/services.h"
#include "system/clipboard.h"
#include "system/host_events.h"
#include "system/queries.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"
#include "web/web_content.h"
#include "webview/detail/backends/webkit_environment.hh"
#include "windows/origin.h"
#include "windows/registry.h"
#include "windows/window_commands.h"
#include "windows/window_control.h"
#include "windows/window_events.h"

namespace velmor {

namespace {

using webview::detail::size_hint;

constexpr const char* kNoDisplay =
    "velmor: cannot create the webview window: this process has no visible window station "
    "(service/CI/sandbox session?).\nvelmor: the app code is likely fine; run from an interactive "
    "desktop session.\n";

void register_handlers() {
  set_window_lookup([](std::string_view id) { return find_window(id) != nullptr; });
  install_command_families();
  register_window_commands();
  register_window_operations();
  register_web_commands();
  start_services();
  register_menu_commands();
  register_clipboard_commands();
}

// --- start-up pieces ---

// A relative page path names a file under the folder the launcher was
// started in; the working directory changes right after, so anchor it first.
void anchor_page_path(Settings& s) {
  if (!s.local_page || s.page.empty() || s.page[0] == '/') return;
  GCharPtr cwd(g_get_current_dir());
  if (cwd) s.page = std::string(cwd.get()) + "/" + s.page;
}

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
  DisplayBackend backend =
      choose_display_backend(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("VELMOR_WAYLAND"));
  if (const char* name = gdk_backend_name(backend)) gdk_set_allowed_backends(name);
  return gtk_init_check(nullptr, nullptr);
}

// VELMOR_ICON becomes the default icon of every window, and the main
// window's own icon when there is one.
void load_default_icon(GtkWindow* main_window) {
  const auto& path = settings().icon_path;
  if (!path) return;
  GErrorOut err;
  GRef<GdkPixbuf> icon = load_image_file(*path, &err);
  if (!icon) {
    debug_log("launcher: cannot load the icon %s: %s\n", path->c_str(), err.message());
    return;
  }
  gtk_window_set_default_icon(icon.get());
  if (main_window) gtk_window_set_icon(main_window, icon.get());
}

[[noreturn]] void shut_down(std::unique_ptr<Engine> main_engine) {
  begin_closing();
  stop_audio_tap();
  stop_services();
  remove_clipboard_snapshot();
  main_engine.reset();
  set_engine(nullptr);
  // Events still queued for a slow backend go out before the process ends.
  drain_events(2000);
  // Only our own streams: fflush(nullptr) would wait for the lock of every
  // FILE, and libraries keep theirs locked while they read (libspeechd).
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

// No main window: the UI loop alone serves the backend's work; pages live
// in secondary windows only.
[[noreturn]] void run_without_main_window(int fd) {
  load_default_icon(nullptr);
  start_host_events();
  start_reader(fd);
  start_event_batching();
  gtk_main();
  shut_down(nullptr);
}

}  // namespace

void on_quit(Engine*, Command&) { quit_ui_loop(); }

void quit_ui_loop() {
  if (Engine* e = engine()) {
    e->terminate();
  } else if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

int run_window_host(const std::vector<std::string_view>& args) {
  Settings& s = settings();
  s.apply_arguments(args);
  anchor_page_path(s);
  enter_temp_dir();
  if (!open_display()) {
    std::fputs(kNoDisplay, stderr);
    return 3;
  }
  int fd = connect_backend(s.pipe_path.c_str());
  if (fd < 0) {
    std::fprintf(stderr, "launcher: cannot connect to %s: %s\n", s.pipe_path.c_str(), std::strerror(errno));
    return 1;
  }
  set_backend_fd(fd);
  greet();
  s.read_environment();

  set_ui_poster(&ui_post);
  register_handlers();
  if (s.no_main_window) run_without_main_window(fd);

  std::unique_ptr<Engine> main_engine;
  try {
    main_engine = std::make_unique<Engine>(s.debug, nullptr);
  } catch (const std::exception& e) {
    debug_log("launcher: engine: %s\n", e.what());
    std::fputs("launcher: failed to create webview (is WebKitGTK installed?)\n", stderr);
    return 1;
  }
  Engine* e = main_engine.get();
  set_engine(e);
  GtkWindow* window = e->gtk_window();
  WebKitWebView* view = e->web_view();
  attach_window_events(window);
  attach_main_window_operations(window);
  // The window identity (application id, desktop file) is given here, before
  // any page runs.

  bind_page_calls(e);
  e->init("window.__VELM_WIN = 'main';");
  e->init(std::string(page::velm_js));
  if (s.inject) e->init(*s.inject);

  webview::detail::apply_browser_settings(view);
  if (s.open_devtools) webkit_web_inspector_show(webkit_web_view_get_inspector(view));
  // The page-event handlers of window "main" (navigation, popups, script
  // dialogs, downloads), the context menu, dropped files, keys and
  // network-share files attach here, in that order.
  attach_web_content(view, e->content_manager(), "main");
  attach_page_menus(view);
  attach_window_menus(window, "main");

  e->focus_page();
  webview::detail::apply_browser_settings(view);

  // Kept off the screen until it is clear whether the window starts hidden.
  bool cloaked = s.accessory || s.defer_show_env;
  e->cloak(cloaked);
  e->set_title(s.title);
  e->set_size(s.width, s.height, size_hint::none);
  load_default_icon(window);

  std::string url = page_url(s.page);
  debug_log("launcher: navigate %s\n", url.c_str());
  e->navigate(url);

  if (s.accessory) {
    e->hide_window();
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
  } else if (s.defer_show_env) {
    start_deferred_show();
  }
  if (cloaked) e->cloak(false);

  start_host_events();
  start_reader(fd);
  start_event_batching();
  e->run();
  shut_down(std::move(main_engine));
}

}  // namespace velmor
