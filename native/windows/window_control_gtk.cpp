#include "windows/window_control.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/dispatcher.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "system/host_events.h"
#include "system/screens.h"
#include "system/theme.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"
#include "windows/min_size.h"
#include "windows/registry.h"
#include "windows/theme_variant.h"
#include "windows/window_commands/rows.h"
#include "windows/window_events.h"
#include "windows/window_ops.h"
#include "windows/window_settings.h"

namespace velmor {

namespace {

using sv = std::string_view;

// --- reading and placing a window in desktop pixels ---

struct Geometry {
  PixelRect outer;          // the frame the window manager draws, in pixels
  int content_w = 0, content_h = 0;  // the GtkWindow's own size, GTK units
  int frame_w = 0, frame_h = 0;      // outer less content, GTK units
  int scale = 1;
};

Geometry geometry_of(GtkWindow* w) {
  Geometry g;
  g.scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  gtk_window_get_size(w, &g.content_w, &g.content_h);
  GdkRectangle f{};
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w)); gw && gtk_widget_get_mapped(GTK_WIDGET(w))) {
    gdk_window_get_frame_extents(gw, &f);
  } else {
    gtk_window_get_position(w, &f.x, &f.y);
    f.width = g.content_w;
    f.height = g.content_h;
  }
  g.frame_w = std::max(0, f.width - g.content_w);
  g.frame_h = std::max(0, f.height - g.content_h);
  g.outer = {f.x * g.scale, f.y * g.scale, (f.x + f.width) * g.scale, (f.y + f.height) * g.scale};
  return g;
}

// Puts the window's frame at a pixel position (the window manager places
// the frame, not the client, at a north-west gravity position).
void move_to(GtkWindow* w, PixelPoint p, int scale) { gtk_window_move(w, p.x / scale, p.y / scale); }

GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}
bool is_iconified(GtkWindow* w) { return state_of(w) & GDK_WINDOW_STATE_ICONIFIED; }
bool is_visible(GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)); }

void toggle_maximized(GtkWindow* w) {
  if (gtk_window_is_maximized(w)) {
    gtk_window_unmaximize(w);
  } else {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_maximize(w);
  }
}

GtkWindow* main_window() {
  Engine* e = engine();
  return e ? e->gtk_window() : nullptr;
}

// --- minimum sizes ---

// Per window: whether its configure events are watched, and its minimum's
// state (min_size.h).
struct MinState {
  bool watched = false;
  MinSizeState rule;
};

// Windows with a minimum, until they are destroyed.
std::map<GtkWindow*, MinState>& min_states() {
  static std::map<GtkWindow*, MinState> states;
  return states;
}

MinState* find_min_state(GtkWindow* w) {
  auto it = min_states().find(w);
  return it == min_states().end() ? nullptr : &it->second;
}

MinSize min_size_of(GtkWindow* w) {
  if (w == main_window()) return {window_settings().main_min_width, window_settings().main_min_height};
  if (WindowRecord* r = find_window(window_id_of(w))) return {r->min_width, r->min_height};
  return {};
}

WindowExtent extent_of(GtkWindow* w) {
  Geometry g = geometry_of(w);
  return {g.outer.width(), g.outer.height(), g.frame_w, g.frame_h, g.scale};
}

void apply_min_size(GtkWindow* w) {
  MinState* s = find_min_state(w);
  MinSizeState unwatched;
  MinHints h = (s ? s->rule : unwatched).hints(min_size_of(w), extent_of(w));
  if (!h.set) {
    gtk_window_set_geometry_hints(w, nullptr, nullptr, GdkWindowHints(0));
    return;
  }
  GdkGeometry hints{};
  hints.min_width = h.min_width;
  hints.min_height = h.min_height;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

gboolean on_min_configure(GtkWidget* widget, GdkEvent*, gpointer) {
  // Only a suspended minimum changes with the size.
  MinState* s = find_min_state(GTK_WINDOW(widget));
  if (s && s->rule.check_on_configure(g_get_monotonic_time())) apply_min_size(GTK_WINDOW(widget));
  return FALSE;
}

gboolean on_resize_settled(gpointer window) {
  MinState* s = find_min_state(GTK_WINDOW(window));
  if (s && s->rule.relaxed()) apply_min_size(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

void set_min_size(GtkWindow* w, IntPair size) {
  if (w == main_window()) {
    window_settings().main_min_width = size.a;
    window_settings().main_min_height = size.b;
  } else if (WindowRecord* r = find_window(window_id_of(w))) {
    r->min_width = size.a;
    r->min_height = size.b;
  } else {
    return;
  }
  MinState& s = min_states()[w];
  if (!s.watched) {
    s.watched = true;
    g_signal_connect(w, "configure-event", G_CALLBACK(on_min_configure), nullptr);
    g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer) {
      min_states().erase(GTK_WINDOW(gone));
    }), nullptr);
  }
  s.rule.minimum_set({size.a, size.b}, extent_of(w));
  apply_min_size(w);
}

// --- what was applied ---

constexpr const char* kAppliedKey = "velmor-applied";

// The window's record, made on first use and freed with the window.
AppliedState& applied(GtkWindow* w) {
  auto* a = static_cast<AppliedState*>(g_object_get_data(G_OBJECT(w), kAppliedKey));
  if (!a) {
    a = std::make_unique<AppliedState>().release();
    g_object_set_data_full(G_OBJECT(w), kAppliedKey, a,
                           +[](gpointer p) { std::unique_ptr<AppliedState> owned(static_cast<AppliedState*>(p)); });
  }
  return *a;
}

void keep_above(GtkWindow* w, bool above) {
  gtk_window_set_keep_above(w, above);
  applied(w).above = above;
}

// --- the operations ---

struct Op {
  std::string_view id;
  GtkWindow* window;
  bool main;
  std::string_view text;  // the whole operation
  std::string_view arg;   // after the row's prefix
};

void show_window(const Op& o) {
  GtkWindow* w = o.window;
  bool quiet = o.text == "show 0";
  if (o.main) settings().deferred_show = false;
  // GTK keeps the minimised state of a window hidden while minimised (off
  // the taskbar the launcher hides what the user minimises) and would map
  // it minimised again, out of reach: a shown window comes back restored.
  if (!is_visible(w)) gtk_window_deiconify(w);
  if (quiet) {
    // Shown without taking the focus: the window manager leaves the focus
    // where it is for a window mapped with a user time of 0.
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_deiconify(w);
    gtk_window_set_focus_on_map(w, TRUE);
    return;
  }
  if (Engine* e = engine(); e && o.main) {
    e->show_window();
  } else {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
  }
  report_state(w, Focus::read);
}

void hide_window(const Op& o) {
  if (Engine* e = engine(); e && o.main) {
    e->hide_window();
  } else {
    gtk_widget_hide(GTK_WIDGET(o.window));
  }
  report_state(o.window, Focus::no);
}

void op_geom(const Op& o) { window_settings().geometry_events = o.text.back() == '1'; }

void op_center(const Op& o) {
  auto screens = enumerate_screens();
  Geometry g = geometry_of(o.window);
  auto s = screen_of_rect(screens, g.outer);
  if (!s) return;
  move_to(o.window, centered_in(screens[*s].work, g.outer.width(), g.outer.height()), g.scale);
}

void op_minimize(const Op& o) {
  if (o.main && window_settings().main_off_taskbar) {
    hide_window(o);
  } else {
    gtk_window_iconify(o.window);
  }
}

void op_restore(const Op& o) {
  gtk_widget_show(GTK_WIDGET(o.window));
  if (is_iconified(o.window)) {
    gtk_window_deiconify(o.window);
  } else if (gtk_window_is_maximized(o.window)) {
    gtk_window_unmaximize(o.window);
  }
}

void op_zoom(const Op& o) { toggle_maximized(o.window); }

void op_minsize(const Op& o) {
  if (auto size = parse_minsize(o.arg)) set_min_size(o.window, *size);
}

void op_zoomfactor(const Op& o) {
  auto f = parse_zoom_factor(o.arg);
  WebKitWebView* view = window_view(o.id);
  if (f && view) webkit_web_view_set_zoom_level(view, *f);
}

void set_main_fullscreen(GtkWindow* w, bool on) {
  WindowSettings& ws = window_settings();
  if (ws.main_fullscreen == on) return;
  ws.main_fullscreen = on;
  if (on) {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_fullscreen(w);
  } else {
    gtk_window_unfullscreen(w);
  }
  report_state(w, Focus::read);
}

void op_fullscreen(const Op& o) {
  bool on = o.text == "fullscreen" ? !window_settings().main_fullscreen : on_flag(o.arg);
  set_main_fullscreen(o.window, on);
}

void op_ontop(const Op& o) { keep_above(o.window, on_flag(o.arg)); }

void op_resizable(const Op& o) {
  // GTK sizes a fixed window to its content's request: pin the present size
  // as the default so the page box stays as it is.
  int w = 0, h = 0;
  gtk_window_get_size(o.window, &w, &h);
  gtk_window_set_default_size(o.window, w, h);
  gtk_window_set_resizable(o.window, on_flag(o.arg));
}

void op_clickthrough(const Op& o) {
  bool on = on_flag(o.arg);
  // An empty input shape lets every click through to what lies below.
  std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)> none(on ? cairo_region_create() : nullptr,
                                                                         &cairo_region_destroy);
  gtk_widget_input_shape_combine_region(GTK_WIDGET(o.window), none.get());
  window_settings().main_click_through = on;
}

void op_level(const Op& o) {
  Level level = level_of(o.arg);
  if (o.main) window_settings().main_level = level == Level::normal ? "normal" : std::string(o.arg);
  gtk_window_set_keep_below(o.window, level == Level::below);
  keep_above(o.window, level == Level::above);
}

// The final move of pos and spos, after the pre-move onto a screen of
// another scale.
void move_onto(GtkWindow* w, const Geometry& g, const std::vector<Screen>& screens, const MoveTarget& t) {
  if (auto first = premove_position(g.scale, screens[t.screen], t.pixel, g.outer.width(), g.outer.height()))
    move_to(w, *first, g.scale);
  move_to(w, t.pixel, g.scale);
}

void op_pos(const Op& o) {
  auto p = parse_int_pair(o.arg);
  if (!p) return;
  auto screens = enumerate_screens();
  Geometry g = geometry_of(o.window);
  if (auto t = pos_target(screens, p->a, p->b, g.outer.width(), g.outer.height(), g.scale))
    move_onto(o.window, g, screens, *t);
}

void op_spos(const Op& o) {
  auto a = parse_spos(o.arg);
  if (!a) return;
  auto screens = enumerate_screens();
  if (auto t = spos_target(screens, *a)) move_onto(o.window, geometry_of(o.window), screens, *t);
}

void op_pxsize(const Op& o) {
  auto p = parse_int_pair(o.arg);
  if (!p || p->a <= 0 || p->b <= 0) return;
  int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(o.window)));
  suspend_min_size(o.window);
  if (Engine* e = engine(); e && o.main) {
    e->set_page_size(p->a / scale, p->b / scale);
  } else if (WindowRecord* r = find_window(o.id)) {
    webview::detail::set_page_box_size(r->window, r->box, r->view ? GTK_WIDGET(r->view) : nullptr, p->a / scale,
                                       p->b / scale);
  }
}

// Limits the window to screen i's work area and centres it there.
bool fit_on_screen(GtkWindow* w, int i) {
  auto screens = enumerate_screens();
  if (i < 0 || static_cast<std::size_t>(i) >= screens.size()) return false;
  Geometry g = geometry_of(w);
  PixelRect r = fit_in(screens[i].work, g.outer.width(), g.outer.height());
  if (r.width() != g.outer.width() || r.height() != g.outer.height()) {
    gtk_window_resize(w, std::max(1, r.width() / g.scale - g.frame_w), std::max(1, r.height() / g.scale - g.frame_h));
  }
  move_to(w, {r.left, r.top}, g.scale);
  return true;
}

void op_fsscreen(const Op& o) {
  auto i = parse_screen_index(o.arg);
  if (!i) return;
  if (o.main) {
    bool was = window_settings().main_fullscreen;
    if (was) gtk_window_unfullscreen(o.window);
    if (!fit_on_screen(o.window, *i)) {
      if (was) gtk_window_fullscreen(o.window);
      return;
    }
    window_settings().main_fullscreen = false;
    set_main_fullscreen(o.window, true);
    // Where the window manager supports it, name the monitor as well.
    gtk_window_fullscreen_on_monitor(o.window, gtk_window_get_screen(o.window), *i);
    return;
  }
  bool maximized = gtk_window_is_maximized(o.window);
  if (maximized) gtk_window_unmaximize(o.window);
  if (!fit_on_screen(o.window, *i)) {
    if (maximized) gtk_window_maximize(o.window);
    return;
  }
  gtk_widget_show(GTK_WIDGET(o.window));
  gtk_window_maximize(o.window);
}

void op_onscreen(const Op& o) { rescue_window(o.window); }
void op_rescue(const Op& o) { window_settings().rescue = on_flag(o.arg); }
void op_hideonclose(const Op& o) { window_settings().main_hide_on_close = on_flag(o.arg); }

void op_presence(const Op& o) {
  bool on = on_flag(o.arg);
  window_settings().main_off_taskbar = !on;
  gtk_window_set_skip_taskbar_hint(o.window, !on);
}

using OpFn = void (*)(const Op&);
struct OpEntry {
  WinOp op;
  OpFn fn;
};

// Indexed by WinOp; the check below keeps the two in step.
constexpr OpEntry kOps[] = {
    {WinOp::geom, &op_geom},
    {WinOp::hide, &hide_window},
    {WinOp::show, &show_window},
    {WinOp::center, &op_center},
    {WinOp::minimize, &op_minimize},
    {WinOp::restore, &op_restore},
    {WinOp::zoom, &op_zoom},
    {WinOp::minsize, &op_minsize},
    {WinOp::zoomfactor, &op_zoomfactor},
    {WinOp::fullscreen, &op_fullscreen},
    {WinOp::fullscreen_other, &op_zoom},
    {WinOp::ontop, &op_ontop},
    {WinOp::resizable, &op_resizable},
    {WinOp::clickthrough, &op_clickthrough},
    {WinOp::level, &op_level},
    {WinOp::pos, &op_pos},
    {WinOp::spos, &op_spos},
    {WinOp::pxsize, &op_pxsize},
    {WinOp::fsscreen, &op_fsscreen},
    {WinOp::onscreen, &op_onscreen},
    {WinOp::rescue, &op_rescue},
    {WinOp::hideonclose, &op_hideonclose},
    {WinOp::presence, &op_presence},
};
constexpr bool ops_in_order() {
  for (std::size_t i = 0; i < std::size(kOps); ++i)
    if (kOps[i].op != static_cast<WinOp>(i)) return false;
  return std::size(kOps) == static_cast<std::size_t>(WinOp::count_);
}
static_assert(ops_in_order(), "kOps must list every WinOp in enum order");

// --- no main window: hide and show every secondary window as a group ---

std::vector<std::string>& hidden_group() {
  static std::vector<std::string> ids;
  return ids;
}

void hide_group() {
  for (auto& [id, r] : window_registry()) {
    if (!r->window || !is_visible(r->window)) continue;
    gtk_widget_hide(GTK_WIDGET(r->window));
    hidden_group().push_back(id);
  }
}

void show_group(bool quiet) {
  GtkWindow* last = nullptr;
  for (const std::string& id : hidden_group()) {
    GtkWindow* w = window_handle(id);
    if (!w) continue;
    if (quiet) gtk_window_set_focus_on_map(w, FALSE);
    gtk_widget_show(GTK_WIDGET(w));
    if (quiet) gtk_window_set_focus_on_map(w, TRUE);
    last = w;
  }
  hidden_group().clear();
  if (last && !quiet) gtk_window_present(last);
}

}  // namespace

void forget_closed_window(std::string_view id) { std::erase(hidden_group(), id); }

void on_winop(Engine*, Command& r) {
  const std::string_view op = r.args<WinOpArgs>().op;
  bool main = is_main_id(r.target);
  auto m = match_winop(op, main);
  if (!m) return;
  GtkWindow* w = window_handle(r.target);
  Op o{r.target, w, main, op, m->arg};
  if (m->op == WinOp::geom) return op_geom(o);  // whatever the id names
  if (main && !engine()) {
    // No main window: a few operations address every secondary window.
    if (m->op == WinOp::hide && op == "hide") hide_group();
    if (m->op == WinOp::show) show_group(op == "show 0");
    if (m->op == WinOp::rescue) op_rescue(o);
    return;
  }
  if (!w) return;
  kOps[static_cast<std::size_t>(m->op)].fn(o);
}

namespace {

// --- CHROME ---

bool title_bar_of(GtkWindow* w) { return gtk_window_get_decorated(w); }

// The buttons go to the window manager twice: as the functions it offers
// and as the decorations it draws (some managers honour only one of them).
void set_controls(GtkWindow* w, WindowControls c) {
  applied(w).controls = c;
  gtk_window_set_deletable(w, c.closable());
  gtk_widget_realize(GTK_WIDGET(w));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gw) return;
  int f = GDK_FUNC_MOVE | GDK_FUNC_RESIZE;
  int d = GDK_DECOR_BORDER | GDK_DECOR_RESIZEH | GDK_DECOR_TITLE;
  if (c.closable()) {
    f |= GDK_FUNC_CLOSE;
    d |= GDK_DECOR_MENU;
  }
  if (c.minimize) {
    f |= GDK_FUNC_MINIMIZE;
    d |= GDK_DECOR_MINIMIZE;
  }
  if (c.maximize) {
    f |= GDK_FUNC_MAXIMIZE;
    d |= GDK_DECOR_MAXIMIZE;
  }
  gdk_window_set_functions(gw, GdkWMFunction(f));
  if (gtk_window_get_decorated(w)) gdk_window_set_decorations(gw, GdkWMDecoration(d));
}

void set_transparent(sv id, GtkWindow* w, bool on, sv field_text) {
  if (is_main_id(id)) {
    window_settings().main_transparent = on;
  } else if (WindowRecord* r = find_window(id)) {
    r->transparent = on;
  }
  WebKitWebView* view = window_view(id);
  if (view) {
    GdkRGBA bg = on ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{1, 1, 1, 1};
    webkit_web_view_set_background_color(view, &bg);
  }
  // The window's own background shows through only with an alpha visual.
  GdkVisual* visual = gtk_widget_get_visual(GTK_WIDGET(w));
  if (visual && visual == gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(w))))
    gtk_widget_set_app_paintable(GTK_WIDGET(w), on);
  gtk_widget_queue_draw(GTK_WIDGET(w));
  debug_log("dragdbg: chrome '%.*s' transparent=%.*s ctrl=%d setbg=%d\n", int(id.size()), id.data(),
            int(field_text.size()), field_text.data(), view ? 1 : 0, view ? 0 : -2147467259);
}

}  // namespace

void on_chrome(Engine*, Command& r) {
  GtkWindow* w = window_handle(r.target);
  if (!w) return;
  bool main = is_main_id(r.target);
  WindowSettings& ws = window_settings();
  ChromeFields c = read_chrome(r.fields);
  if (c.title_bar) {
    gtk_window_set_decorated(w, *c.title_bar);
    if (main) ws.main_frameless = !*c.title_bar;
  }
  if (c.menu_bar) {
    if (main) {
      ws.main_menu_bar_shown = *c.menu_bar;
    } else if (WindowRecord* rec = find_window(r.target)) {
      rec->menu_bar_shown = *c.menu_bar;
    }
  }
  if (c.controls) set_controls(w, *c.controls);
  if (c.square) {
    // Square corners have no counterpart; they come without a title bar.
    if (main) {
      ws.main_square = *c.square;
      if (*c.square) ws.main_frameless = true;
    }
    if (*c.square) gtk_window_set_decorated(w, FALSE);
  }
  if (c.transparent) set_transparent(r.target, w, *c.transparent, field(r.fields, 2));
  // The backdrop field has no counterpart on this desktop.
  if (c.menu_bar_touched()) update_menu_bar(w);
}

namespace {

// --- DRAGWIN and RESIZEWIN ---

bool g_loop_running = false;
guint32 g_last_press = 0;  // the latest button-1 press on a launcher widget
guint32 g_loop_press = 0;  // the press the running loop was started under

// Every button-1 press on a launcher widget, the page's included (WebKit
// keeps those for itself, so only a hook sees them). A request made under a
// new press starts its own loop even when the watch below has not yet seen
// the button come up after the last one (a busy loop, a quick release and
// press).
gboolean note_press(GSignalInvocationHint*, guint n, const GValue* params, gpointer) {
  if (n > 1) {
    const auto* ev = static_cast<const GdkEventButton*>(g_value_get_boxed(&params[1]));
    if (ev && ev->type == GDK_BUTTON_PRESS && ev->button == 1) g_last_press = ev->time;
  }
  return TRUE;  // stay installed
}

GdkDevice* pointer_device() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// The window manager runs the loop; it ends when the button comes up.
gboolean watch_loop(gpointer) {
  if (button1_down()) return G_SOURCE_CONTINUE;
  g_loop_running = false;
  return G_SOURCE_REMOVE;
}

constexpr std::array<GdkWindowEdge, 8> kEdges{
    GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_SOUTH,      GDK_WINDOW_EDGE_EAST,
    GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_NORTH_WEST,
    GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST,
};  // by Edge

// A resize when `edge` is set, else a move.
void start_loop(sv id, std::optional<Edge> edge) {
  GtkWindow* w = window_handle(id);
  // A second request under the press that started the running loop is
  // ignored.
  if (!w || (g_loop_running && g_loop_press == g_last_press) || !gtk_widget_get_visible(GTK_WIDGET(w))) return;
  if (edge && !gtk_window_get_resizable(w)) return;
  GdkDevice* pointer = pointer_device();
  if (!pointer || !button1_down()) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const bool watching = g_loop_running;
  g_loop_running = true;
  g_loop_press = g_last_press;
  // GDK lets go of the page's pointer grab before handing the pointer to the
  // window manager.
  if (edge) {
    gtk_window_begin_resize_drag(w, kEdges[static_cast<std::size_t>(*edge)], 1, x, y, GDK_CURRENT_TIME);
  } else {
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
  }
  if (!watching) g_timeout_add(30, &watch_loop, nullptr);
}

}  // namespace

void on_dragwin(Engine*, Command& r) { start_loop(r.target, std::nullopt); }
void on_resizewin(Engine*, Command& r) { start_loop(r.target, r.args<ResizeWinArgs>().edge); }

namespace {

// --- the main window's close, minimise and title bar ---

bool (*g_tray_present)() = nullptr;

bool any_secondary_visible() {
  for (auto& [id, r] : window_registry())
    if (r->window && is_visible(r->window)) return true;
  return false;
}

gboolean on_main_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  bool way_back = settings().accessory || (g_tray_present && g_tray_present()) || any_secondary_visible();
  if (!window_settings().main_hide_on_close || !way_back) return FALSE;
  if (Engine* e = engine()) e->hide_window();
  report_state(GTK_WINDOW(widget), Focus::no);
  return TRUE;
}

gboolean hide_main_idle(gpointer) {
  if (Engine* e = engine()) e->hide_window();
  return G_SOURCE_REMOVE;
}

gboolean on_main_state(GtkWidget* widget, GdkEventWindowState* ev, gpointer) {
  // Off the taskbar a minimised window could not be found again: hide it.
  bool iconified_now = (ev->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
                       (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  if (iconified_now && window_settings().main_off_taskbar) g_idle_add(&hide_main_idle, nullptr);
  // The window manager may end fullscreen by itself (a key binding, a
  // monitor going away): the recorded state follows it.
  if (ev->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
    bool on = ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    if (window_settings().main_fullscreen != on) {
      window_settings().main_fullscreen = on;
      report_state(GTK_WINDOW(widget), Focus::read);
    }
  }
  return FALSE;
}

void apply_title_bar_theme() {
  if (GtkWindow* w = main_window()) set_theme_variant(w, desktop_prefers_dark());
}

// GTK writes its own hint when the window is realized and mapped; ours
// goes on top, following the desktop rather than the toolkit's setting.
void on_main_map(GtkWidget*, gpointer) { apply_title_bar_theme(); }

// --- automatic rescue ---

void on_display_change() {
  if (!window_settings().rescue) return;
  if (GtkWindow* w = main_window(); w && is_visible(w)) rescue_window(w);
  for (auto& [id, r] : window_registry())
    if (r->window && is_visible(r->window)) rescue_window(r->window);
}

}  // namespace

AppliedState applied_state(GtkWindow* window) {
  if (!window) return {};
  auto* a = static_cast<const AppliedState*>(g_object_get_data(G_OBJECT(window), kAppliedKey));
  return a ? *a : AppliedState{};
}

void suspend_min_size(GtkWindow* window) {
  if (!window) return;
  MinState* s = find_min_state(window);
  if (!s || !s->rule.suspend(min_size_of(window), g_get_monotonic_time())) return;
  gtk_window_set_geometry_hints(window, nullptr, nullptr, GdkWindowHints(0));
  // Looked at again once the resize has surely landed, in case no later
  // configure event comes.
  g_timeout_add_full(G_PRIORITY_DEFAULT, kResizeSettleMs + 50, &on_resize_settled, g_object_ref(window),
                     g_object_unref);
}

void update_menu_bar(GtkWindow* window) {
  GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  if (!child || !GTK_IS_CONTAINER(child)) return;
  bool main = window == main_window();
  WindowRecord* r = main ? nullptr : find_window(window_id_of(window));
  if (!main && !r) return;
  const WindowSettings& ws = window_settings();
  bool show = menu_bar_may_show(title_bar_of(window), main ? ws.main_transparent : r->transparent,
                                main ? ws.main_menu_bar_shown : r->menu_bar_shown);
  GList* children = gtk_container_get_children(GTK_CONTAINER(child));
  for (GList* l = children; l; l = l->next) {
    if (GTK_IS_MENU_BAR(l->data)) gtk_widget_set_visible(GTK_WIDGET(l->data), show);
  }
  g_list_free(children);
}

void set_tray_icon_check(bool (*present)()) { g_tray_present = present; }

bool button1_down() {
  GdkDevice* pointer = pointer_device();
  if (!pointer) return false;
  GdkModifierType mask = GdkModifierType(0);
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
  return mask & GDK_BUTTON1_MASK;
}

void rescue_window(GtkWindow* window) {
  if (!window || gtk_window_is_maximized(window) || is_iconified(window)) return;
  Geometry g = geometry_of(window);
  if (auto p = rescue_position(enumerate_screens(), g.outer)) move_to(window, *p, g.scale);
}

void register_window_operations() {
  add_screens_listener(&on_display_change);
  // The signal belongs to the widget class, made with the first widget.
  gpointer widget_class = g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), 0, &note_press, nullptr,
                             nullptr);
  g_type_class_unref(widget_class);
}

void attach_main_window_operations(GtkWindow* w) {
  if (!w) return;
  if (settings().accessory) window_settings().main_off_taskbar = true;
  g_signal_connect(w, "delete-event", G_CALLBACK(on_main_delete), nullptr);
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_main_state), nullptr);
  g_signal_connect_after(w, "map", G_CALLBACK(on_main_map), nullptr);
  if (gtk_widget_get_mapped(GTK_WIDGET(w))) apply_title_bar_theme();
  add_theme_listener(+[](bool dark) {
    if (GtkWindow* m = main_window()) set_theme_variant(m, dark);
  });
}

}  // namespace velmor
