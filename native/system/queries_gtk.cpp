/*
 * Answers a GET request: on_get parses the query, uses the word's number as an index into kAnswers
 * and replies with the text that row returns. The rows gather facts from GTK, the window registry
 * and the glue readers, and mostly leave the JSON to the pure builders. GTK and GDK give positions
 * and sizes in points, so these are multiplied by a whole-number scale before they enter a facts
 * struct. A win query for a missing window still gets a reply, the text null.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <string>

#include "launcher/dispatcher.h"
#include "menus/menus.h"
#include "menus/tray.h"
#include "system/clipboard.h"
#include "system/portal_dbus.h"
#include "system/queries.h"
#include "system/queries_glue.h"
#include "system/system_commands/rows.h"
#include "windows/placement.h"
#include "windows/registry.h"
#include "windows/window_control.h"
#include "windows/window_events.h"
#include "windows/window_settings.h"

namespace velmor {

namespace {

// No window counts as scale 1, so callers can multiply by the result without a check.
int scale_of(GtkWindow* w) { return w ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w))) : 1; }

// The page's box: the web view below the menu bar, in desktop pixels
// (the whole window while it has no browser).
struct ClientArea {
  PixelPoint origin;
  int width = 0, height = 0;
};

// Adds the view's offset inside the window to the window's origin and scales the sum. With the
// origin at (100, 50), a menu bar 30 points high and scale 2, the area starts at pixel (200, 160).
// A window without a GdkWindow yet gives an empty area at (0, 0).
ClientArea client_area(GtkWindow* window, std::string_view id) {
  ClientArea a;
  const int W = scale_of(window);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return a;
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  WebKitWebView* view = window_view(id);
  int dx = 0, dy = 0, w = 0, h = 0;
  // The translation works only between realized widgets of one window; if it fails, the offsets
  // are set back to 0 and the window's own size is used.
  if (view && gtk_widget_get_realized(GTK_WIDGET(view)) &&
      gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(window), 0, 0, &dx, &dy)) {
    w = gtk_widget_get_allocated_width(GTK_WIDGET(view));
    h = gtk_widget_get_allocated_height(GTK_WIDGET(view));
  } else {
    dx = dy = 0;
    gtk_window_get_size(window, &w, &h);
  }
  a.origin = {(x + dx) * W, (y + dy) * W};
  a.width = w * W;
  a.height = h * W;
  return a;
}

WindowFacts facts_of(GtkWindow* window, std::string_view id) {
  const bool is_main = id.empty() || id == "main";
  WindowFacts f;
  const int W = scale_of(window);
  f.scale = W;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // Before the window is realized there is no state to read: it then counts as not minimized and
  // its outer rectangle stays empty.
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  if (gdk) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    // GDK gives a position and a size, PixelRect wants exclusive right and bottom edges: x 10 and
    // width 800 at scale 2 become left 20 and right 1620.
    f.outer = {frame.x * W, frame.y * W, (frame.x + frame.width) * W, (frame.y + frame.height) * W};
  }
  ClientArea area = client_area(window, id);
  f.client_width = area.width;
  f.client_height = area.height;
  f.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  f.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  f.focused = gtk_window_is_active(window);
  AppliedState applied = applied_state(window);
  f.always_on_top = applied.above;
  f.resizable = gtk_window_get_resizable(window);
  f.decorated = gtk_window_get_decorated(window);
  f.controls = applied.controls;
  // The stored settings read here describe the main window alone. Other windows keep the defaults
  // for fullscreen, click-through and level, and their frame follows the decoration flag.
  if (is_main) {
    const auto& s = window_settings();
    f.fullscreen = s.main_fullscreen;
    f.click_through = s.main_click_through;
    f.level = s.main_level;
    f.frame = !s.main_frameless && !s.main_square;
    f.square_corners = s.main_square;
  } else {
    f.frame = f.decorated;
  }
  int sid = screen_id_of(window);
  // A negative id means no screen and must not reach the cast, which would turn it into a huge
  // index.
  if (sid >= 0) f.screen = static_cast<std::size_t>(sid);
  f.position_known = toplevel_positions_known();
  return f;
}

std::string win_answer(std::string_view id) {
  GtkWindow* w = window_handle(id);
  if (!w) return "null";
  // The answer places the window in the point layout and names no screen.
  return window_json(facts_of(w, id), enumerate_screens(ScreenFacts::layout));
}

// The pointer in desktop pixels (GDK's coordinates are points).
PixelPoint pointer_pixels() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Without a pointer device the answer is the desktop origin (0, 0).
  if (!pointer) return {};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  int k = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));
  return {x * k, y * k};
}

std::string mouse_answer(std::string_view id) {
  PointerFacts p;
  // The cursor is read before the window lookup, so it is filled in even when the id names no
  // window; scale 1 and an empty client area at (0, 0) then remain.
  p.cursor = pointer_pixels();
  // A window that does not exist: the cursor against the desktop.
  if (GtkWindow* w = window_handle(id)) {
    p.scale = scale_of(w);
    ClientArea area = client_area(w, id);
    p.client_origin = area.origin;
    p.client_width = area.width;
    p.client_height = area.height;
    if (int sid = screen_id_of(w); sid >= 0) p.window_screen = static_cast<std::size_t>(sid);
  }
  p.desktop_known = toplevel_positions_known();
  return mouse_json(p, enumerate_screens());
}

// The screen of the launcher window with the focus; null when none has it.
std::string own_focused_screen() {
  // The main window's handle can be null here, which is why the loop tests each pointer before
  // asking for the focus.
  std::vector<GtkWindow*> windows{window_handle("main")};
  for (auto& [id, record] : window_registry()) windows.push_back(record->window);
  for (GtkWindow* w : windows)
    if (w && gtk_window_is_active(w)) return std::to_string(std::max(0, screen_id_of(w)));
  return "null";
}

std::string fgscreen_answer() {
  // A Wayland client sees neither other applications' windows nor the
  // pointer on the desktop.
  if (!toplevel_positions_known()) return own_focused_screen();
  // The foreground window is represented by its centre, so a window spanning two screens counts
  // for the one holding its middle: left 100 and width 400 give x 300. The pointer stands in when
  // no foreground window can be read.
  PixelPoint at;
  if (auto fg = foreground_window())
    at = {fg->rect.left + fg->rect.width() / 2, fg->rect.top + fg->rect.height() / 2};
  else
    at = pointer_pixels();
  return fgscreen_json(enumerate_screens(), at);
}

std::string frontmost_answer() {
  auto fg = foreground_window();
  if (!fg) return "null";
  // A window that does not state its process has pid 0; program_of then returns nothing and the
  // answer is built without a name.
  return frontmost_json(fg->pid, program_of(fg->pid));
}

std::string item_answer(std::string_view item, std::optional<std::string_view> window) {
  auto entries = command_table().with_item_id(item);
  // A window id that matches no window is dropped, so the query falls back to the first entry with
  // that item id in any window. An existing window keeps the search to itself.
  if (window && !window_handle(*window)) window.reset();
  return item_json(pick_item(entries, window));
}

std::string windows_answer() {
  std::vector<std::string_view> ids;
  // The ids are collected as views, not copies, so the registry must stay unchanged until
  // windows_json has built its text.
  for (auto& [id, record] : window_registry()) ids.push_back(id);
  return windows_json(window_handle("main") != nullptr, ids);
}

// On a Wayland desktop XScreenSaver sees only XWayland clients' input: the
// desktop's own monitor first.
std::optional<std::uint64_t> user_idle_milliseconds() {
  // When the desktop's monitor gives no figure, the XScreenSaver one is still used, even in a
  // Wayland session.
  if (portal::wayland_session())
    if (auto ms = desktop_idle_milliseconds()) return ms;
  return idle_milliseconds();
}

using Answer = std::string (*)(std::string_view arg);

// One row per query word, in the order of QueryWord.
constexpr std::array<Answer, static_cast<std::size_t>(QueryWord::unknown) + 1> kAnswers{{
    [](std::string_view) { return windows_answer(); },
    [](std::string_view) { return win_answer("main"); },
    [](std::string_view id) { return win_answer(id.empty() ? "main" : id); },
    [](std::string_view) { return clipboard_json(); },
    [](std::string_view) { return clipboard_count_json(); },
    [](std::string_view) { return mouse_answer("main"); },
    [](std::string_view id) { return mouse_answer(id.empty() ? "main" : id); },
    [](std::string_view) { return screens_json(enumerate_screens()); },
    [](std::string_view) { return fgscreen_answer(); },
    [](std::string_view) { return idle_json(user_idle_milliseconds()); },
    [](std::string_view) { return battery_json(read_power()); },
    [](std::string_view) { return frontmost_answer(); },
    [](std::string_view) { return tray_position().value_or("null"); },
    [](std::string_view id) { return item_answer(id, std::nullopt); },
    [](std::string_view text) {
      // The text 7:save asks for item save in window 7.
      auto ref = split_item_at(text);
      return item_answer(ref.item, ref.window);
    },
    [](std::string_view) { return std::string("null"); },
}};

}  // namespace

void on_get(Engine*, Command& record) {
  const auto& c = record.args<GetArgs>();
  Query q = parse_query(c.request);
  // The index is in range for each word because the table is sized by unknown, the last
  // enumerator. A new word needs its row at the same position: a row left out shifts the later
  // ones and leaves a null function pointer at the end. The argument is a view into the request,
  // so the record must outlive this call.
  reply(c.id, kAnswers[static_cast<std::size_t>(q.word)](q.arg));
}

}  // namespace velmor
