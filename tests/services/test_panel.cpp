// velmor-test-panel: what a desktop panel does for the launcher's tray and
// hotkeys, for the tests. Reads commands from standard input, one per line,
// and answers each with "ok ..." or "error ..."; what the panel sees on its
// own comes as lines too ("registered SERVICE", "gone SERVICE", "signal
// NAME", "dock WINDOW").
//
//   grab MASK KEYSYM   grab a key on the root window ($DISPLAY) as another
//                      client would (MASK: X modifier bits, decimal)
//   watcher            own org.kde.StatusNotifierWatcher on the session bus
//                      and act as the host: items register with it
//   unwatch            give the watcher name up again
//   props              the registered item's properties: "ok title=...
//                      tooltip=... icon=WxH status=... menu=PATH ismenu=B"
//   layout             the item's menu through GetLayout (after AboutToShow):
//                      "ok" and the items, "id:label[:d][:c][>children]" with
//                      "|" between siblings and "-" for a separator
//   activate X Y | context X Y | secondary X Y
//                      call Activate, ContextMenu, SecondaryActivate
//   click LABEL        send the dbusmenu Event "clicked" for the item
//                      labelled LABEL
//   xembed             own _NET_SYSTEM_TRAY_S0 on the X screen; docking
//                      requests come as "dock WINDOW"
// Ends at the end of standard input.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Acts as the panel side of a tray and reports what it sees as text lines. An item registers
// through on_watcher_call, which stores its service and path in st; the commands that query or
// activate the item then go through call_item to that address. on_stdin runs each command to its
// end with blocking calls, during which the main loop stands still, so signals and registrations
// that arrive meanwhile are printed after the answer. The X11 part shares the loop: grab and
// xembed send requests, and on_x prints the docking messages that come back.
const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

struct State {
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  guint watcher_owner = 0, watcher_object = 0;
  // One item at a time: a new registration replaces the old one, and an empty item_service means
  // that there is none.
  std::string item_service, item_path;  // the registered item
  // Id of the name watch on item_service, 0 when there is no watch.
  guint item_watch = 0;
  Display* dpy = nullptr;
};
State st;

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// Runs when the item's bus name loses its owner, and also soon after registration if the name had
// no owner to begin with. The watch is dropped, so an item that returns has to register again.
void on_item_vanished(GDBusConnection*, const gchar* name, gpointer) {
  say(std::string("gone ") + name);
  st.item_service.clear();
  if (st.item_watch) g_bus_unwatch_name(st.item_watch);
  st.item_watch = 0;
}

// The subscription in main has no filter, so this prints the name of any signal that reaches the
// connection, whoever sent it. A reader must expect lines that do not come from the item.
void on_item_signal(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* name, GVariant*,
                    gpointer) {
  say(std::string("signal ") + name);
  (void)iface;
}

void on_watcher_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* inv, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* arg = nullptr;
    g_variant_get(params, "(&s)", &arg);
    // Either a bus name (the object at the usual path) or an object path
    // on the sender's connection.
    if (arg[0] == '/') {
      // For example, "/org/example/Item" from :1.42 is stored as service ":1.42" with that path,
      // while "org.example.Item" is stored as the service with the path "/StatusNotifierItem".
      st.item_service = sender;
      st.item_path = arg;
    } else {
      st.item_service = arg;
      st.item_path = "/StatusNotifierItem";
    }
    // The old watch must go first, or the end of a replaced item would clear the new one.
    if (st.item_watch) g_bus_unwatch_name(st.item_watch);
    st.item_watch = g_bus_watch_name_on_connection(st.bus, st.item_service.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   nullptr, &on_item_vanished, nullptr, nullptr);
    g_dbus_method_invocation_return_value(inv, nullptr);
    say("registered " + std::string(arg));
    return;
  }
  // A host registration is accepted with an empty reply and not recorded, since the panel itself
  // reports that a host is there.
  g_dbus_method_invocation_return_value(inv, nullptr);
}

// Whatever is not one of the two names tested here is taken to be the list of items, the only
// other property declared.
GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                              gpointer) {
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  const gchar* none[] = {nullptr};
  // Holds a borrowed pointer into st, which is fine because g_variant_new_strv copies the strings.
  const gchar* one[] = {st.item_service.c_str(), nullptr};
  return g_variant_new_strv(st.item_service.empty() ? none : one, -1);
}

const GDBusInterfaceVTable kWatcherVtable = {&on_watcher_call, &on_watcher_property, nullptr, {}};

void watch() {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  // The object is exported before the name is requested, so an item that reacts to the name can
  // register at once.
  st.watcher_object = g_dbus_connection_register_object(st.bus, "/StatusNotifierWatcher", info->interfaces[0],
                                                        &kWatcherVtable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(info);
  // Ready once the name is ours.
  GVariant* r = g_dbus_connection_call_sync(st.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName",
                                            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // Stays 0 if the call itself fails, giving "error name 0". A reply of 1 means that this
  // connection now owns the name; any other code is reported as an error.
  guint32 code = 0;
  if (r) g_variant_get(r, "(u)", &code), g_variant_unref(r);
  say(code == 1 ? "ok" : "error name " + std::to_string(code));
}

// Withdraws the object, then the name, and forgets the item, so that props answers "error no item"
// afterwards. The bus's reply is not examined.
void unwatch() {
  if (st.watcher_object) g_dbus_connection_unregister_object(st.bus, st.watcher_object);
  st.watcher_object = 0;
  GVariant* r = g_dbus_connection_call_sync(st.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ReleaseName",
                                            g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (r) g_variant_unref(r);
  st.item_service.clear();
  say("ok");
}

// Calls the registered item and blocks for up to 5 s. The caller owns the result and must unref
// it. On null, error holds a message; on success error is left untouched, so callers start with an
// empty string. A null type accepts any reply.
GVariant* call_item(const char* iface, const char* path, const char* method, GVariant* args, const char* type,
                    std::string& error) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(st.bus, st.item_service.c_str(), path, iface, method, args,
                                            type ? G_VARIANT_TYPE(type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                            nullptr, &err);
  if (!r) {
    // GLib can refuse the arguments without filling in err, for instance when the service is not a
    // valid bus name. The fallback keeps error non-empty even then.
    error = err ? err->message : "failed";
    if (err) g_error_free(err);
  }
  return r;
}

// Returns the value already taken out of its variant, owned by the caller, or null if the item
// does not answer or lacks the property. The error text is dropped.
GVariant* item_property(const char* name) {
  std::string error;
  GVariant* r = call_item("org.freedesktop.DBus.Properties", st.item_path.c_str(), "Get",
                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)", error);
  if (!r) return nullptr;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  g_variant_unref(r);
  return v;
}

// An empty string means that the property could not be read. The text is copied before the variant
// that holds it is released.
std::string menu_path() {
  GVariant* v = item_property("Menu");
  std::string p = v ? g_variant_get_string(v, nullptr) : "";
  if (v) g_variant_unref(v);
  return p;
}

// Fetches each property with its own call and joins them on one line. Values are not quoted, so a
// title with spaces runs on until " tooltip=". A title or status that cannot be read shows as "?",
// but a missing tooltip leaves its field out.
void props() {
  if (st.item_service.empty()) return say("error no item");
  std::string out = "ok";
  GVariant* v = item_property("Title");
  out += " title=" + std::string(v ? g_variant_get_string(v, nullptr) : "?");
  if (v) g_variant_unref(v);
  v = item_property("ToolTip");
  if (v) {
    const gchar* title = nullptr;
    // The tooltip is a structure of icon name, icon images, title and text; child 2 is the title.
    g_variant_get_child(v, 2, "&s", &title);
    out += " tooltip=" + std::string(title);
    g_variant_unref(v);
  }
  v = item_property("IconPixmap");
  std::string icon = "none";
  // Only the first image is reported; an empty list or a missing property gives "icon=none".
  if (v && g_variant_n_children(v) > 0) {
    gint32 w = 0, h = 0;
    GVariant* first = g_variant_get_child_value(v, 0);
    g_variant_get_child(first, 0, "i", &w);
    g_variant_get_child(first, 1, "i", &h);
    GVariant* bytes = g_variant_get_child_value(first, 2);
    gsize n = g_variant_get_size(bytes);
    // Each pixel takes 4 bytes, so a 22x22 icon must carry 1936 bytes, otherwise "(bad size)" is
    // appended. The casts to gsize keep the product from overflowing a 32-bit int.
    icon = std::to_string(w) + "x" + std::to_string(h) + (n == gsize(w) * gsize(h) * 4 ? "" : "(bad size)");
    g_variant_unref(bytes);
    g_variant_unref(first);
  }
  if (v) g_variant_unref(v);
  out += " icon=" + icon;
  v = item_property("IconName");
  out += " iconname=" + std::string(v ? g_variant_get_string(v, nullptr) : "");
  if (v) g_variant_unref(v);
  v = item_property("Status");
  out += " status=" + std::string(v ? g_variant_get_string(v, nullptr) : "?");
  if (v) g_variant_unref(v);
  out += " menu=" + menu_path();
  v = item_property("ItemIsMenu");
  out += std::string(" ismenu=") + (v && g_variant_get_boolean(v) ? "1" : "0");
  if (v) g_variant_unref(v);
  say(out);
}

// "id:label[:d][:c][>children]" for a layout node's children.
std::string describe(GVariant* children, std::string* find_label = nullptr, gint32* found = nullptr) {
  // The text holds labels but no ids; an id leaves only through found. A menu File with a disabled
  // Open, a separator and a checked Show, followed by Quit, gives "File>Open:d|-|Show:c<|Quit".
  std::string out;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // The children come as an array of variants, so each node has to be unboxed before its fields
    // can be read.
    GVariant* node = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* kids = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &id, &props, &kids);
    // These are the defaults for properties that the item leaves out: a lookup that finds no such
    // key, or one of another type, does not touch its variable.
    const gchar* type = nullptr;
    const gchar* label = "";
    gboolean enabled = TRUE;
    gint32 toggle = 0;
    g_variant_lookup(props, "type", "&s", &type);
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "enabled", "b", &enabled);
    g_variant_lookup(props, "toggle-state", "i", &toggle);
    if (!out.empty()) out += "|";
    if (type && std::strcmp(type, "separator") == 0) {
      out += "-";
    } else {
      out += label;
      if (!enabled) out += ":d";
      if (toggle == 1) out += ":c";
      // The label must match exactly, including any underscore that marks an access key. The walk
      // goes on after a match, so of two items with the same label the later one wins. Disabled
      // items match as well.
      if (find_label && *find_label == label && found) *found = id;
      if (g_variant_n_children(kids) > 0) out += ">" + describe(kids, find_label, found) + "<";
    }
    // type and label point into props, so it can be released only after their last use.
    g_variant_unref(props);
    g_variant_unref(kids);
    g_variant_unref(node);
    g_variant_unref(boxed);
  }
  return out;
}

// The whole layout, and the id of the item labelled `label`.
std::string layout(std::string label, gint32* found, std::string& error) {
  std::string path = menu_path();
  // A path of "/" counts as having no menu, just like an empty one. The error text is what tells
  // failure from success, because a menu without items also gives an empty result.
  if (path.empty() || path == "/") {
    error = "no menu";
    return {};
  }
  // Gives the item a chance to fill or refresh its menu before it is read. Whether it reports a
  // change does not matter, as the layout is fetched anyway.
  GVariant* r = call_item("com.canonical.dbusmenu", path.c_str(), "AboutToShow", g_variant_new("(i)", 0), "(b)", error);
  if (!r) return {};
  g_variant_unref(r);
  const gchar* none[] = {nullptr};
  // Asks for everything below the root: parent 0, unlimited depth (-1), and an empty name list,
  // which stands for all properties.
  r = call_item("com.canonical.dbusmenu", path.c_str(), "GetLayout", g_variant_new("(ii^as)", 0, -1, none),
                "(u(ia{sv}av))", error);
  if (!r) return {};
  // Child 0 of the reply is the layout's revision; child 1 is the root node, whose own child 2 is
  // the list of top-level items.
  GVariant* root = g_variant_get_child_value(r, 1);
  GVariant* kids = g_variant_get_child_value(root, 2);
  std::string out = describe(kids, &label, found);
  g_variant_unref(kids);
  g_variant_unref(root);
  g_variant_unref(r);
  return out;
}

// Reads the whole menu again for each click, so the id is the one that the item uses now.
void click(const std::string& label) {
  // Stays negative if no label matches. An empty error then means that the menu was read but has
  // no such item.
  gint32 id = -1;
  std::string error;
  layout(label, &id, error);
  if (id < 0) return say("error " + (error.empty() ? "no item " + label : error));
  // The "ok" below is printed only after the item has answered the event.
  GVariant* r = call_item("com.canonical.dbusmenu", menu_path().c_str(), "Event",
                          g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr, error);
  if (!r) return say("error " + error);
  g_variant_unref(r);
  say("ok");
}

// Shared by the three commands that take a screen position; method is the D-Bus name to call.
void activate(const char* method, int x, int y) {
  std::string error;
  GVariant* r = call_item("org.kde.StatusNotifierItem", st.item_path.c_str(), method, g_variant_new("(ii)", x, y),
                          nullptr, error);
  if (!r) return say("error " + error);
  g_variant_unref(r);
  say("ok");
}

// --- X11 ---

void grab(unsigned mask, const char* keysym) {
  // Takes a name without the XK_ prefix, such as "F5". An unknown name, or a symbol that no key
  // produces, leads to the same "error keysym".
  KeySym sym = XStringToKeysym(keysym);
  KeyCode kc = sym ? XKeysymToKeycode(st.dpy, sym) : 0;
  if (!kc) return say("error keysym");
  // X compares the modifiers exactly: "grab 12 space" (Control 4 + Mod1 8) does not fire while Num
  // Lock adds another bit. The grab lasts as long as the process.
  XGrabKey(st.dpy, kc, mask, DefaultRootWindow(st.dpy), False, GrabModeAsync, GrabModeAsync);
  // If another client holds this key, X reports an error, and Xlib's default handler ends the
  // process. Waiting here makes that happen before "ok" could be printed.
  XSync(st.dpy, False);
  say("ok");
}

// Set by xembed; on_x needs g_opcode to recognise docking messages.
Window g_tray = 0;
Atom g_opcode = 0;

void xembed() {
  Atom sel = XInternAtom(st.dpy, "_NET_SYSTEM_TRAY_S0", False);
  g_opcode = XInternAtom(st.dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
  Window root = DefaultRootWindow(st.dpy);
  // This window is never mapped; it exists to own the selection and to receive the docking
  // messages.
  g_tray = XCreateSimpleWindow(st.dpy, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(st.dpy, sel, g_tray, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = root;
  ev.xclient.message_type = XInternAtom(st.dpy, "MANAGER", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = long(sel);
  ev.xclient.data.l[2] = long(g_tray);
  // Tells clients already waiting for a tray that one has arrived; they listen for structure
  // events on the root window. It comes after taking the selection, so that they find its owner
  // when they look.
  XSendEvent(st.dpy, root, False, StructureNotifyMask, &ev);
  XSync(st.dpy, False);
  // Taking a selection reports no failure by itself, so the owner is read back from the server.
  say(XGetSelectionOwner(st.dpy, sel) == g_tray ? "ok" : "error not owner");
}

gboolean on_x(GIOChannel*, GIOCondition, gpointer) {
  // One read from the socket can queue several events inside Xlib. They must all be taken now,
  // because the watch sees only the socket and would not fire for those left in the queue.
  while (XPending(st.dpy)) {
    XEvent ev;
    XNextEvent(st.dpy, &ev);
    // A 0 in the second field is the request to dock, and the third field is the window to embed,
    // printed in decimal. The panel only reports the request and does not embed the window.
    if (ev.type == ClientMessage && ev.xclient.message_type == g_opcode && ev.xclient.data.l[1] == 0)
      say("dock " + std::to_string(ev.xclient.data.l[2]));
  }
  return TRUE;
}

gboolean on_stdin(GIOChannel* ch, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize len = 0;
  // Any status but a complete read, such as the end of input, stops the loop and removes this
  // watch.
  if (g_io_channel_read_line(ch, &line, &len, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(st.loop);
    return FALSE;
  }
  std::string cmd(line, len);
  g_free(line);
  while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
  char word[64] = {}, arg[256] = {};
  int x = 0, y = 0;
  unsigned mask = 0;
  if (std::sscanf(cmd.c_str(), "grab %u %255s", &mask, arg) == 2) {
    grab(mask, arg);
  } else if (cmd == "watcher") {
    watch();
  } else if (cmd == "unwatch") {
    unwatch();
  } else if (cmd == "props") {
    props();
  } else if (cmd == "layout") {
    std::string error;
    // With no place to store an id, the search for a label has no effect and only the text counts.
    std::string l = layout("", nullptr, error);
    say(error.empty() ? "ok " + l : "error " + error);
  } else if (cmd.rfind("click ", 0) == 0) {
    click(cmd.substr(6));
  } else if (std::sscanf(cmd.c_str(), "%63s %d %d", word, &x, &y) == 3 && std::strcmp(word, "activate") == 0) {
    // The two branches below rely on the sscanf of this branch's test, which has already filled
    // word, x and y, so they must stay after it.
    activate("Activate", x, y);
  } else if (std::strcmp(word, "context") == 0) {
    activate("ContextMenu", x, y);
  } else if (std::strcmp(word, "secondary") == 0) {
    activate("SecondaryActivate", x, y);
  } else if (cmd == "xembed") {
    xembed();
  } else {
    say("error unknown command");
  }
  return TRUE;
}

}  // namespace

int main() {
  st.loop = g_main_loop_new(nullptr, FALSE);
  st.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  st.dpy = XOpenDisplay(nullptr);
  // Both are required at start, even for a test that uses only one of them.
  if (!st.bus || !st.dpy) {
    say("error no bus or display");
    return 1;
  }
  g_dbus_connection_signal_subscribe(st.bus, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_item_signal, nullptr, nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), &on_stdin, nullptr);
  // Watching Xlib's own socket lets docking messages arrive through the same loop as D-Bus traffic
  // and commands.
  GIOChannel* xch = g_io_channel_unix_new(ConnectionNumber(st.dpy));
  g_io_add_watch(xch, G_IO_IN, &on_x, nullptr);
  say("ready");
  g_main_loop_run(st.loop);
  return 0;
}
