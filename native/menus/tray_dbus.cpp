/*
 * Publishes the tray icon and its menu on the session bus, answers the panel's calls, and falls
 * back to an XEmbed icon while no watcher is known. One Tray object holds the header, the exported
 * tree, the same menu as GTK widgets and the bus registrations. on_trayend replaces the menu and
 * header and then publishes; the name and watcher callbacks come later from the main loop, and the
 * item registers once both are there. Panel and XEmbed clicks open the menu or send TRAYCLICK, and
 * menu events run entries of the shared command table.
 */
#include "menus/tray.h"

#include <gio/gio.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "launcher/transport.h"
#include "menus/menus.h"
#include "menus/tray/rows.h"
#include "menus/tray_layout.h"
#include "menus/tray_model.h"
#include "services/image_file.h"
#include "system/screens.h"
#include "system/theme.h"
#include "windows/window_control.h"

namespace velmor {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// Serves as both the bus name and the interface name of the watcher.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kDefaultIconName = "application-x-executable";

// The order of the two interfaces matters: publish registers the first at kItemPath and the second
// at kMenuPath. GDBus also checks calls against these signatures before on_call sees them.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
    <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
  </interface>
</node>)xml";

// `tree` and `menu` are two forms of the same items and have to be replaced together, as drop_menu
// and on_trayend do. The bus connection and the parsed interface description outlive a TRAYREMOVE
// and are used again.
struct Tray {
  bool shown = false;
  TrayHeader header;
  std::vector<TrayNode> tree;      // the exported menu; empty: no menu
  GRef<GtkMenu> menu;              // the same menu, native, for popups
  GRef<GdkPixbuf> icon;            // null: the default application icon
  std::string tooltip;
  std::optional<std::string> last_position;  // traypos after a host's click

  // D-Bus side.
  GRef<GDBusConnection> bus;
  std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> info{nullptr, &g_dbus_node_info_unref};
  // Zero means not registered. publish creates only what is still zero, and unpublish sets all
  // four back.
  guint item_object = 0, menu_object = 0, name_id = 0, watch_id = 0;
  std::string bus_name;
  bool name_owned = false, watcher_present = false;
  // Goes up with each LayoutUpdated and is returned by GetLayout, so that a host can tell an old
  // layout from the current one.
  guint32 revision = 1;

  // XEmbed side, while no watcher runs.
  GRef<GtkStatusIcon> status_icon;
};

Tray& tray() {
  static Tray t;
  return t;
}

// --- the icon ---

GdkPixbuf* draw_emoji(const std::string& text) {
  // The text is drawn centred on a transparent square of 32 by 32 pixels; the caller owns the
  // returned pixbuf.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Noto Color Emoji, Segoe UI Emoji, Sans 16");
  // Overrides the size in the description string with 22 device units, so that the screen's font
  // resolution does not change the icon.
  pango_font_description_set_absolute_size(font, 22 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, utf8_replace_invalid(text).c_str(), -1);
  // Black on a light panel, white on a dark one.
  double c = desktop_prefers_dark() ? 1.0 : 0.0;
  cairo_set_source_rgba(cr, c, c, c, 1.0);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // Centres the text: a layout 26 wide and 30 high starts at (3, 1).
  cairo_move_to(cr, (32 - w) / 2.0, (32 - h) / 2.0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  // Copies the pixels, so the surface can be destroyed afterwards. Text with no extent gives null,
  // and the default icon is shown.
  GdkPixbuf* pb = w > 0 && h > 0 ? gdk_pixbuf_get_from_surface(surface, 0, 0, 32, 32) : nullptr;
  cairo_surface_destroy(surface);
  return pb;
}

// The prefix picks the source: the text after "emoji:" is drawn, and the rest is taken as an image
// file. Null, for an empty name, an "sf:" name or a file that does not load, means the default
// icon. The caller owns the result.
GdkPixbuf* load_icon(const std::string& icon) {
  if (icon.rfind("emoji:", 0) == 0) return draw_emoji(icon.substr(6));
  if (icon.empty() || icon.rfind("sf:", 0) == 0) return nullptr;
  GErrorOut err;
  GdkPixbuf* pb = load_image_file(icon, &err).release();
  if (!pb) debug_log("launcher: tray icon %s: %s\n", icon.c_str(), err.message());
  return pb;
}

// The default application icon: the windows' default icon when one is set.
GdkPixbuf* shown_icon() {
  // Returns a borrowed pointer in both cases. The list from GTK is a new container around icons
  // that GTK keeps, so only the list is freed.
  Tray& t = tray();
  if (t.icon) return t.icon.get();
  GList* list = gtk_window_get_default_icon_list();
  GdkPixbuf* pb = list ? GDK_PIXBUF(list->data) : nullptr;
  g_list_free(list);
  return pb;
}

// An array with one image, or an empty one for null and for pixbufs that are not 8-bit RGB. The
// empty array still has its full type, which the property and tooltip signatures need.
GVariant* pixmap_variant(GdkPixbuf* pb) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  if (pb && gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pb) == 8) {
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    // The row stride is passed along because the rows of a pixbuf can be padded beyond the width.
    auto bytes = argb_pixmap(gdk_pixbuf_read_pixels(pb), w, h, gdk_pixbuf_get_rowstride(pb),
                             gdk_pixbuf_get_has_alpha(pb));
    // Copies the bytes into the variant, so the local buffer may go out of scope.
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", w, h, data);
  }
  return g_variant_builder_end(&b);
}

// --- the exported menu ---

const CommandEntry* entry_of(int id) { return command_table().find(id); }

const TrayNode* node_by_id(int id) { return tray_node_by_id(tray().tree, id); }

// The names an `as` argument holds; empty asks for all.
std::vector<std::string> names_of(GVariant* names) {
  std::vector<std::string> out;
  for (gsize i = 0; names && i < g_variant_n_children(names); ++i) {
    const gchar* n = nullptr;
    // "&s" borrows the text from the variant. It is copied into the list because the callers unref
    // the variant straight afterwards.
    g_variant_get_child(names, i, "&s", &n);
    out.emplace_back(n ? n : "");
  }
  return out;
}

// Picks the D-Bus type by the alternative held: s, b or i, and for a shortcut an array of key
// lists. A shortcut of one combination with the keys Control and S becomes [["Control", "S"]].
GVariant* value_variant(const TrayValue& v) {
  if (auto* s = std::get_if<std::string>(&v)) return g_variant_new_string(s->c_str());
  if (auto* b = std::get_if<bool>(&v)) return g_variant_new_boolean(*b);
  if (auto* i = std::get_if<int>(&v)) return g_variant_new_int32(*i);
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
  for (const auto& keys : std::get<TrayShortcut>(v)) {
    GVariantBuilder one;
    g_variant_builder_init(&one, G_VARIANT_TYPE("as"));
    for (const std::string& k : keys) g_variant_builder_add(&one, "s", k.c_str());
    g_variant_builder_add_value(&all, g_variant_builder_end(&one));
  }
  return g_variant_builder_end(&all);
}

GVariant* properties_variant(const std::vector<TrayProperty>& props) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  for (const TrayProperty& p : props) g_variant_builder_add(&b, "{sv}", p.key.c_str(), value_variant(p.value));
  return g_variant_builder_end(&b);
}

// Hands over entry_of so that properties can be taken from the command table. MENUUPD patches the
// entries there and leaves the tree as it is.
GVariant* node_properties(const TrayNode& n, bool root, const std::vector<std::string>& names) {
  return properties_variant(tray_node_properties(n, root, &entry_of, names));
}

// The signature cannot nest itself, so each child is boxed as a variant in an `av`, level by
// level.
GVariant* layout_variant(const TrayLayoutNode& n) {
  GVariantBuilder kids;
  g_variant_builder_init(&kids, G_VARIANT_TYPE("av"));
  for (const TrayLayoutNode& c : n.children) g_variant_builder_add(&kids, "v", layout_variant(c));
  return g_variant_new("(i@a{sv}av)", n.id, properties_variant(n.properties), &kids);
}

// Tells the host to read the menu again. It is also the hook that on_menuupd calls after patching
// tray entries.
void emit_layout_updated() {
  Tray& t = tray();
  if (!t.bus || !t.menu_object) return;
  // Raised before the signal, so that the signal and the next GetLayout carry the same number:
  // from 1, both say 2. Parent 0 stands for the whole menu.
  ++t.revision;
  g_dbus_connection_emit_signal(t.bus.get(), nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                g_variant_new("(ui)", t.revision, 0), nullptr);
}

// Sends no arguments, so it suits only signals declared without any, which leaves out NewStatus.
void emit_item(const char* signal) {
  Tray& t = tray();
  if (t.bus && t.item_object)
    g_dbus_connection_emit_signal(t.bus.get(), nullptr, kItemPath, "org.kde.StatusNotifierItem", signal, nullptr,
                                  nullptr);
}

// --- clicks ---

// Opens the tray menu: at the pointer for a click GTK saw (the XEmbed
// icon), else at the point the panel named, in screen pixels.
void popup_menu(std::optional<std::pair<int, int>> at = std::nullopt) {
  Tray& t = tray();
  if (!t.menu) return;
  GdkWindow* root = gdk_get_default_root_window();
  if (!at || !root) {
    // Without an event GTK uses the one it is handling, which is the click on the XEmbed icon.
    gtk_menu_popup_at_pointer(t.menu.get(), nullptr);
    return;
  }
  int scale = std::max(1, gdk_window_get_scale_factor(root));
  // The panel names screen pixels while GDK counts in scaled units. At scale 2 the point (2400,
  // 40) becomes (1200, 20).
  GdkRectangle r{at->first / scale, at->second / scale, 1, 1};
  // The menu's top left corner is placed at the point; GTK moves the menu if it would not fit
  // there.
  gtk_menu_popup_at_rect(t.menu.get(), root, &r, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

using Point = std::optional<std::pair<int, int>>;

// A left click: TRAYCLICK, unless the icon has a menu and no primary action.
void on_primary_click(Point at = std::nullopt) {
  Tray& t = tray();
  if (tray_primary_click(t.header.primary_action, bool(t.menu)) == TrayClick::event)
    send_event("TRAYCLICK");
  else
    popup_menu(at);
}

// A right click: the menu, or TRAYCLICK without one.
void on_secondary_click(Point at = std::nullopt) {
  if (tray_secondary_click(bool(tray().menu)) == TrayClick::menu)
    popup_menu(at);
  else
    send_event("TRAYCLICK");
}

void remember_click(int x, int y) {
  // A panel passes on only a point, so the position is stored as a rectangle without extent.
  tray().last_position = tray_position_json(enumerate_screens(), {x, y, x, y});
}

// The command table also holds the entries of menu bars and the context menu, so the owner is
// checked before an id from the bus is run. The view is null because tray entries have no roles.
void menu_event(int id, const char* event) {
  if (!event || !tray_item_clicked(tray().tree, id, event)) return;
  CommandEntry* e = command_table().find(id);
  if (e && e->owner == Owner::tray) perform_entry(*e, "TRAY", nullptr);
}

// --- the item's and the menu's methods, one function each ---

void return_unknown_item(GDBusMethodInvocation* inv, const char* what) {
  g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.InvalidArgs", what);
}

// Activate and ContextMenu are the panel's clicks, at the pointer; the
// other item methods (SecondaryActivate, Scroll) do nothing.
void item_call(const gchar* method, GVariant* params, GDBusMethodInvocation* inv) {
  const bool primary = g_strcmp0(method, "Activate") == 0, secondary = g_strcmp0(method, "ContextMenu") == 0;
  gint32 x = 0, y = 0;
  // Scroll has other argument types, (is), and must not be unpacked as two integers.
  if (primary || secondary || g_strcmp0(method, "SecondaryActivate") == 0) g_variant_get(params, "(ii)", &x, &y);
  // Answered before the click is handled, so that the panel does not wait for the menu or the
  // event. Calls that come while no icon is shown get an answer but have no effect.
  g_dbus_method_invocation_return_value(inv, nullptr);
  if (!tray().shown || !(primary || secondary)) return;
  // Stored before TRAYCLICK is sent, so that a traypos request made in reply finds this click.
  remember_click(x, y);
  if (primary) on_primary_click(std::pair(x, y));
  else on_secondary_click(std::pair(x, y));
}

void get_layout(GVariant* params, GDBusMethodInvocation* inv) {
  Tray& t = tray();
  gint32 parent = 0, depth = -1;
  GVariant* names = nullptr;
  // "@as" hands out a reference of its own, which is released once the names are copied.
  g_variant_get(params, "(ii@as)", &parent, &depth, &names);
  std::vector<std::string> wanted = names_of(names);
  g_variant_unref(names);
  std::optional<std::size_t> index = tray_layout_start(t.tree, parent);
  if (!index) return return_unknown_item(inv, "no such item");
  GVariant* layout = layout_variant(tray_layout(t.tree, *index, depth, wanted, &entry_of));
  // The revision goes out with the layout it belongs to. The new layout variant is floating and is
  // taken over by the tuple, so it needs no unref.
  g_dbus_method_invocation_return_value(inv, g_variant_new("(u@(ia{sv}av))", t.revision, layout));
}

void get_group_properties(GVariant* params, GDBusMethodInvocation* inv) {
  Tray& t = tray();
  GVariant* ids = nullptr;
  GVariant* names = nullptr;
  g_variant_get(params, "(@ai@as)", &ids, &names);
  std::vector<std::string> wanted = names_of(names);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
  for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
    gint32 id = 0;
    g_variant_get_child(ids, i, "i", &id);
    // Id 0 is the root, which is the first node of the tree. Ids that name no node are left out
    // without an error: asked for 0, 1002 and 9999 with no node 9999, the answer has two elements.
    if (id == 0 && !t.tree.empty())
      g_variant_builder_add(&b, "(i@a{sv})", 0, node_properties(t.tree[0], true, wanted));
    else if (const TrayNode* n = node_by_id(id))
      g_variant_builder_add(&b, "(i@a{sv})", id, node_properties(*n, false, wanted));
  }
  g_variant_unref(ids);
  g_variant_unref(names);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ia{sv}))", &b));
}

void get_property(GVariant* params, GDBusMethodInvocation* inv) {
  gint32 id = 0;
  const gchar* name = nullptr;
  g_variant_get(params, "(i&s)", &id, &name);
  const TrayNode* n = node_by_id(id);
  // All properties are built and the one asked for is looked up. The fresh variant is floating, so
  // it is sunk to give the holder a real reference. An unknown id and an unknown name both end in
  // the error below.
  GVariantRef props(n ? g_variant_ref_sink(node_properties(*n, false, {})) : nullptr);
  GVariantRef v(props ? g_variant_lookup_value(props.get(), name, nullptr) : nullptr);
  if (!v) return return_unknown_item(inv, "no such property");
  g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", v.get()));
}

void event(GVariant* params, GDBusMethodInvocation* inv) {
  gint32 id = 0;
  const gchar* name = nullptr;
  g_variant_get(params, "(i&svu)", &id, &name, nullptr, nullptr);
  // The name points into the call's parameters, which may be freed with the invocation once it is
  // answered, so it is copied first.
  std::string ev = name ? name : "";
  g_dbus_method_invocation_return_value(inv, nullptr);
  menu_event(id, ev.c_str());
}

// The ids that name no item come back as errors; the rest are handled in
// order once the answer is out.
void event_group(GVariant* params, GDBusMethodInvocation* inv) {
  GVariantIter* it = nullptr;
  g_variant_get(params, "(a(isvu))", &it);
  // The events are copied out for the same reason as in event(): they are run only after the
  // answer, when the parameters may be gone.
  std::vector<std::pair<int, std::string>> events;
  gint32 id = 0;
  const gchar* name = nullptr;
  // g_variant_iter_loop frees the value of the previous round itself, and on the last call too, so
  // nothing is unreffed here.
  GVariant* data = nullptr;
  guint32 ts = 0;
  while (g_variant_iter_loop(it, "(i&svu)", &id, &name, &data, &ts)) events.emplace_back(id, name ? name : "");
  g_variant_iter_free(it);
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  // If the events name 1001 and 7 and the tree has only 1001, the answer lists 7. Both still go to
  // menu_event, which finds nothing to run for 7.
  for (auto& [eid, ev] : events)
    if (!node_by_id(eid)) g_variant_builder_add(&errors, "i", eid);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(ai)", &errors));
  for (auto& [eid, ev] : events) menu_event(eid, ev.c_str());
}

// The menu never changes on being opened.
void about_to_show(GVariant*, GDBusMethodInvocation* inv) {
  g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
}

void about_to_show_group(GVariant*, GDBusMethodInvocation* inv) {
  // An empty array has no element to take its type from, so the type is given.
  g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                           g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
}

struct MenuMethod {
  const char* name;
  void (*run)(GVariant* params, GDBusMethodInvocation* inv);
};

// on_call searches this table by name. A method added to the menu interface in kXml needs a row
// here, or it is answered with UnknownMethod.
constexpr MenuMethod kMenuMethods[] = {
    {"GetLayout", &get_layout},         {"GetGroupProperties", &get_group_properties},
    {"GetProperty", &get_property},     {"Event", &event},
    {"EventGroup", &event_group},       {"AboutToShow", &about_to_show},
    {"AboutToShowGroup", &about_to_show_group},
};

// Serves both exported objects and tells them apart by interface. The g_variant_get formats in the
// handlers rely on GDBus having checked the argument types against kXml.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* method, GVariant* params,
             GDBusMethodInvocation* inv, gpointer) {
  if (g_strcmp0(iface, "org.kde.StatusNotifierItem") == 0) return item_call(method, params, inv);
  for (const MenuMethod& m : kMenuMethods)
    if (g_strcmp0(method, m.name) == 0) return m.run(params, inv);
  g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* name, GError**,
                      gpointer) {
  Tray& t = tray();
  auto is = [&](const char* n) { return g_strcmp0(name, n) == 0; };
  if (g_strcmp0(iface, "com.canonical.dbusmenu") == 0) {
    if (is("Version")) return g_variant_new_uint32(3);
    if (is("TextDirection")) return g_variant_new_string("ltr");
    if (is("Status")) return g_variant_new_string("normal");
    // The one menu property left is IconThemePath, which is an array of strings.
    return g_variant_new_strv(nullptr, 0);
  }
  std::string title = utf8_replace_invalid(t.header.title.empty() ? settings().title : t.header.title);
  if (is("Category")) return g_variant_new_string("ApplicationStatus");
  if (is("Id")) return g_variant_new_string(utf8_replace_invalid(settings().title).c_str());
  if (is("Title")) return g_variant_new_string(title.c_str());
  if (is("Status")) return g_variant_new_string("Active");
  if (is("WindowId")) return g_variant_new_int32(0);
  // The name is empty when there is a pixmap, so that the host draws the pixmap; without an icon
  // it gets the name of a stock one.
  if (is("IconName")) return g_variant_new_string(shown_icon() ? "" : kDefaultIconName);
  if (is("IconPixmap")) return pixmap_variant(shown_icon());
  if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return pixmap_variant(nullptr);
  if (is("ToolTip")) {
    // The tooltip text goes into the title part; the icon name, the images and the longer text
    // stay empty.
    return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant(nullptr), utf8_replace_invalid(t.tooltip).c_str(), "");
  }
  // True asks the host to open the menu on a left click too. With a primary action the click has
  // to arrive as Activate instead.
  if (is("ItemIsMenu")) return g_variant_new_boolean(t.menu && !t.header.primary_action);
  // An object path may not be an empty string, so "/" stands for no menu.
  if (is("Menu")) return g_variant_new_object_path(t.menu ? kMenuPath : "/");
  // The names that get here, such as IconThemePath and OverlayIconName, are all declared as
  // strings.
  return g_variant_new_string("");
}

// There is no setter because every property in kXml is read-only.
const GDBusInterfaceVTable kVtable = {&on_call, &on_property, nullptr, {}};

// --- the XEmbed fallback ---

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void on_status_activate(GtkStatusIcon*, gpointer) { on_primary_click(); }
// No point is passed, since GTK itself saw the click and the menu can open at the pointer.
void on_status_popup(GtkStatusIcon*, guint, guint, gpointer) { on_secondary_click(); }

// Brings the XEmbed icon in line with the state, and may be called at any time. It has to run
// after each change of `shown` or `watcher_present`, because the two decide whether the icon
// exists.
void update_status_icon() {
  Tray& t = tray();
  // XEmbed is an X11 protocol: a Wayland display has no tray to embed in.
  GdkDisplay* display = gdk_display_get_default();
  bool wanted_icon = t.shown && !t.watcher_present && display && GDK_IS_X11_DISPLAY(display);
  if (!wanted_icon) {
    if (t.status_icon) gtk_status_icon_set_visible(t.status_icon.get(), FALSE);
    t.status_icon.reset();
    return;
  }
  // An existing icon is kept and only refreshed, so its handlers are connected once.
  if (!t.status_icon) {
    t.status_icon = GRef<GtkStatusIcon>(gtk_status_icon_new());
    g_signal_connect(t.status_icon.get(), "activate", G_CALLBACK(on_status_activate), nullptr);
    g_signal_connect(t.status_icon.get(), "popup-menu", G_CALLBACK(on_status_popup), nullptr);
  }
  GtkStatusIcon* s = t.status_icon.get();
  if (GdkPixbuf* pb = shown_icon())
    gtk_status_icon_set_from_pixbuf(s, pb);
  else
    gtk_status_icon_set_from_icon_name(s, kDefaultIconName);
  gtk_status_icon_set_tooltip_text(s, utf8_replace_invalid(t.tooltip).c_str());
  gtk_status_icon_set_title(s, utf8_replace_invalid(t.header.title).c_str());
  gtk_status_icon_set_visible(s, TRUE);
}

// Whether the XEmbed icon sits in a tray.
bool status_icon_embedded() {
  Tray& t = tray();
  return t.status_icon && gtk_status_icon_is_embedded(t.status_icon.get());
}

std::optional<std::string> status_icon_position() {
  Tray& t = tray();
  GdkRectangle area{};
  // Without an area on the screen, as before the icon is embedded, there is no position to report.
  if (!t.status_icon || !gtk_status_icon_get_geometry(t.status_icon.get(), nullptr, &area, nullptr) ||
      area.width <= 0)
    return std::nullopt;
  GdkScreen* screen = gtk_status_icon_get_screen(t.status_icon.get());
  int scale = std::max(1, screen ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1);
  // The reverse of the scaling in popup_menu: at scale 2, an icon 24 by 24 at (100, 0) gives the
  // corners (200, 0) and (248, 48).
  PixelRect r{area.x * scale, area.y * scale, (area.x + area.width) * scale, (area.y + area.height) * scale};
  return tray_position_json(enumerate_screens(), r);
}

G_GNUC_END_IGNORE_DEPRECATIONS

// --- the bus ---

void register_with_watcher() {
  Tray& t = tray();
  // The name and the watcher can turn up in either order. Both callbacks call this, and the one
  // that comes second gets through.
  if (!t.shown || !t.name_owned || !t.watcher_present) return;
  // The answer is not waited for or looked at.
  g_dbus_connection_call(t.bus.get(), kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", t.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         nullptr, nullptr);
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
  tray().name_owned = true;
  register_with_watcher();
}
void on_name_lost(GDBusConnection*, const gchar*, gpointer) { tray().name_owned = false; }

// The watcher appearing (again, after a restart) gets the item; while none
// runs the XEmbed icon stands in.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  // Set before update_status_icon, which then removes the XEmbed icon so that the tray does not
  // show two.
  tray().watcher_present = true;
  update_status_icon();
  register_with_watcher();
}
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer) {
  tray().watcher_present = false;
  update_status_icon();
}

// Exports the item and its menu, owns its name and watches for a watcher.
void publish() {
  Tray& t = tray();
  if (!t.bus) {
    GErrorOut err;
    t.bus = GRef<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
    if (!t.bus) debug_log("launcher: tray: no session bus: %s\n", err.message());
  }
  // Without a bus the function just returns; on_trayend goes on to update_status_icon, which can
  // still show the XEmbed icon.
  if (!t.bus) return;
  if (!t.info) t.info.reset(g_dbus_node_info_new_for_xml(kXml, nullptr));
  if (!t.info) return;
  // The objects are exported before the name is requested, so that a host that sees the name finds
  // them in place.
  if (!t.item_object) {
    t.item_object = g_dbus_connection_register_object(t.bus.get(), kItemPath, t.info->interfaces[0], &kVtable,
                                                      nullptr, nullptr, nullptr);
    t.menu_object = g_dbus_connection_register_object(t.bus.get(), kMenuPath, t.info->interfaces[1], &kVtable,
                                                      nullptr, nullptr, nullptr);
  }
  if (!t.name_id) {
    // The process id keeps the names of several programs apart: process 4321 owns
    // org.kde.StatusNotifierItem-4321-1.
    t.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    t.name_id = g_bus_own_name_on_connection(t.bus.get(), t.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                             &on_name_acquired, &on_name_lost, nullptr, nullptr);
  }
  if (!t.watch_id)
    t.watch_id = g_bus_watch_name_on_connection(t.bus.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &on_watcher_appeared, &on_watcher_vanished, nullptr, nullptr);
}

// Takes the item off the bus: the watcher sees its name go.
void unpublish() {
  Tray& t = tray();
  if (t.watch_id) g_bus_unwatch_name(t.watch_id);
  if (t.name_id) g_bus_unown_name(t.name_id);
  // An object id is nonzero only if the connection existed when it was made, so the bus needs no
  // test here.
  if (t.item_object) g_dbus_connection_unregister_object(t.bus.get(), t.item_object);
  if (t.menu_object) g_dbus_connection_unregister_object(t.bus.get(), t.menu_object);
  t.watch_id = t.name_id = t.item_object = t.menu_object = 0;
  // With the watch ended no callback will correct these flags, so they are reset for the next
  // publish.
  t.name_owned = t.watcher_present = false;
}

void drop_menu() {
  Tray& t = tray();
  // The table entries point at the items of the native menu, so they are removed before the menu
  // is destroyed.
  command_table().remove(Owner::tray);
  if (t.menu) gtk_widget_destroy(GTK_WIDGET(t.menu.get()));
  t.menu.reset();
  t.tree.clear();
}

}  // namespace

// --- commands ---

void on_trayend(Engine*, Command& r) {
  Tray& t = tray();
  // Comes before the build, since the removal goes by owner and would take new tray entries as
  // well.
  drop_menu();
  bool has_menu = false;
  // Role items are left out of the tray's menus, so a list of nothing else counts as no menu. A
  // single separator is enough to make one.
  for (const MenuItem& it : r.items) has_menu = has_menu || it.role.empty();
  if (has_menu) {
    // Read just before the build, so it is the id of the first new entry. With 1005 next, the
    // entries Open and Quit get 1005 and 1006, and tray_tree starts from 1005 as well. Nothing may
    // add entries between this line and the build.
    int first = command_table().next_id();
    GtkWidget* menu = gtk_menu_new();
    t.menu = GRef<GtkMenu>(GTK_MENU(g_object_ref_sink(menu)));
    build_menu_items(GTK_MENU_SHELL(menu), r.items, Owner::tray, {});
    gtk_widget_show_all(menu);
    t.tree = tray_tree(r.items, first);
  }
  t.header = r.tray;
  t.icon = GRef<GdkPixbuf>(load_icon(t.header.icon));
  t.tooltip = tray_tooltip(t.header, settings().title);
  bool was_shown = t.shown;
  t.shown = true;
  publish();
  // A host reads everything when the item first registers, so the change signals are needed only
  // for an icon that was already shown.
  if (was_shown) {
    for (const char* s : {"NewIcon", "NewToolTip", "NewTitle"}) emit_item(s);
    emit_layout_updated();
  }
  // On a first show the watcher has not been reported yet. An X11 display therefore gets the
  // XEmbed icon here, and on_watcher_appeared takes it away again.
  update_status_icon();
  // Whether anything took the icon is known only once the bus and the X
  // tray have had their say.
  if (debug_log_enabled()) {
    // The tray is looked at anew when the timer fires, so a TRAYREMOVE within the two seconds
    // leaves nothing to report.
    g_timeout_add_seconds(2, [](gpointer) -> gboolean {
      Tray& t = tray();
      if (t.shown && !t.watcher_present && !status_icon_embedded())
        debug_command("TRAYEND: no status-notifier host and no XEmbed tray: the icon is not shown", "TRAYEND");
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
}

void on_trayremove(Engine*, Command&) {
  Tray& t = tray();
  if (!t.shown) return;
  // Must be false before update_status_icon runs: unpublish clears watcher_present, and a tray
  // still marked as shown would then get the XEmbed icon.
  t.shown = false;
  // A later icon must not answer traypos with a click on this one.
  t.last_position.reset();
  drop_menu();
  unpublish();
  update_status_icon();
}

bool tray_icon_shown() { return tray().shown; }

std::optional<std::string> tray_position() {
  Tray& t = tray();
  if (!t.shown) return std::nullopt;
  // The XEmbed icon knows its own rectangle, which is current even when it was never clicked; the
  // stored click serves for the bus item.
  if (t.status_icon) return status_icon_position();
  return t.last_position;
}

void register_tray_commands() {
  // Lets the menu code announce patched tray entries without knowing about the bus.
  set_tray_patched_hook(&emit_layout_updated);
  set_tray_icon_check(&tray_icon_shown);
}

}  // namespace velmor
