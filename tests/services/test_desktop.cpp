// velmor-test-desktop: the desktop services that the launcher's host events
// listen to, for the tests.
//
//   --portal            own org.freedesktop.portal.Desktop on the session bus
//                       and serve org.freedesktop.portal.Settings (Read,
//                       ReadOne, ReadAll, SettingChanged) for
//                       org.freedesktop.appearance color-scheme
//   --scheme N          the color-scheme at start (0 by default)
//   --logind ADDRESS    own org.freedesktop.login1 on the bus at ADDRESS and
//                       emit org.freedesktop.login1.Manager.PrepareForSleep
//   --upower ADDRESS    own org.freedesktop.UPower on the bus at ADDRESS with
//                       a display device on battery: 73.4 %, discharging,
//                       5400 s left
//   --no-battery        the display device of a desktop without a battery
//
// Prints "ready" once every name is owned, then reads commands from standard
// input, one per line, and answers each with "ok" (or "error ..."):
//   scheme N        set color-scheme and emit SettingChanged
//   setting NS KEY  emit SettingChanged of another setting (a string value)
//   sleep | wake    emit PrepareForSleep(true | false)
//   spoof-sleep     emit PrepareForSleep(true) from a second connection that
//                   does not own org.freedesktop.login1, sent straight to
//                   every peer that listens (as a rogue peer could)
//   dock N          map a panel N pixels high along the bottom of the X
//                   screen ($DISPLAY) that reserves its space (a strut), so
//                   the window manager shrinks the work area
//   undock          take the panel away again
// Ends at the end of standard input.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plays several desktop services on D-Bus and lets a test steer them line by line. For each
// service asked for, main opens a private connection, exports the objects and only then requests
// the bus name, so that a client that sees the name also finds the objects. The name callbacks run
// from the main loop and count towards "ready". After that on_stdin hands each line to
// run_command, which updates st, emits a signal or drives the X11 panel, while the method and
// property handlers read st whenever a client asks. All of this runs on the main loop's thread, so
// st needs no lock.
const char* kPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// A signal only, with no methods or properties, which is why main can export it without a vtable.
const char* kLogindXml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
</node>)";

// Each property named here needs a branch in upower_property that returns the same type: u is
// uint32, b boolean, d double, x int64.
const char* kUPowerDeviceXml = R"(<node>
  <interface name="org.freedesktop.UPower.Device">
    <property name="Type" type="u" access="read"/>
    <property name="IsPresent" type="b" access="read"/>
    <property name="Percentage" type="d" access="read"/>
    <property name="State" type="u" access="read"/>
    <property name="TimeToEmpty" type="x" access="read"/>
  </interface>
</node>)";

const char* kUPowerXml = R"(<node>
  <interface name="org.freedesktop.UPower">
    <property name="OnBattery" type="b" access="read"/>
  </interface>
</node>)";

// A null connection means that its service was not asked for; run_command tests for that before it
// uses one.
struct State {
  GMainLoop* loop = nullptr;
  GDBusConnection* session = nullptr;
  GDBusConnection* system = nullptr;
  // Opened and set together with system, on the same bus, but never asks for a name.
  GDBusConnection* rogue = nullptr;
  guint32 scheme = 0;
  bool battery = true;
  // Raised in main before each name request. The callbacks wait for the main loop, so the total is
  // final before the first of them compares against it.
  int names_wanted = 0;
  int names_owned = 0;
};
State st;

// Flushes each line, because stdout to a pipe is block-buffered and a test waiting for the answer
// would hang.
void say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// Serves the three methods of the interface. Each path must answer inv exactly once, since
// answering also gives up the handler's reference to it.
void on_portal_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                    GDBusMethodInvocation* inv, gpointer) {
  // The list of namespaces in the arguments is not read; the reply holds the one setting there is.
  if (std::strcmp(method, "ReadAll") == 0) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    GVariantBuilder ns;
    g_variant_builder_init(&ns, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&ns, "{sv}", "color-scheme", g_variant_new_uint32(st.scheme));
    // Passing a builder to a format string ends and clears it, so neither ns nor all needs
    // clearing, and neither may be used again.
    g_variant_builder_add(&all, "{sa{sv}}", "org.freedesktop.appearance", &ns);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(a{sa{sv}})", &all));
    return;
  }
  const gchar* nsname = nullptr;
  const gchar* key = nullptr;
  // GDBus has checked the arguments against the introspection XML, so two strings are certain
  // here. The & borrows them from params, so they must not be freed.
  g_variant_get(params, "(&s&s)", &nsname, &key);
  if (std::strcmp(nsname, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    return;
  }
  // With scheme 1, ReadOne answers with a variant holding uint32 1, and Read with a variant
  // holding a variant holding uint32 1. The outermost layer comes from the "(v)" below.
  GVariant* value = g_variant_new_uint32(st.scheme);
  // Read, the older method, wraps the value in one more variant.
  if (std::strcmp(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", value));
}

// Ignores the property's name, which works only while "version" is the sole property in
// kPortalXml.
GVariant* on_portal_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                             gpointer) {
  return g_variant_new_uint32(2);
}

const GDBusInterfaceVTable kPortalVtable = {&on_portal_call, &on_portal_property, nullptr, {}};

// Broadcasts, as the destination is null. A floating value is taken over by the "v" in the format,
// so callers pass a fresh variant and do not free it.
void emit_setting(const char* ns, const char* key, GVariant* value) {
  g_dbus_connection_emit_signal(st.session, nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", ns, key, value), nullptr);
}

// The caller picks the connection, because the bus stamps its unique name on the signal as the
// sender.
void emit_sleep(GDBusConnection* from, bool going) {
  g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                "PrepareForSleep", g_variant_new("(b)", going), nullptr);
}

// Unicast to every other peer on the bus: the bus delivers such a signal
// whatever the receiver's match rules say about the sender.
void spoof_sleep() {
  // Waits at most 2 s. The reply lists unique names such as ":1.7" next to well-known ones, so a
  // peer can appear more than once.
  GVariant* r = g_dbus_connection_call_sync(st.rogue, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!r) return;
  GVariantIter* it = nullptr;
  const gchar* name = nullptr;
  g_variant_get(r, "(as)", &it);
  while (g_variant_iter_next(it, "&s", &name)) {
    // Keeping only names that start with ':' reaches each peer once. If system is :1.0 and rogue
    // is :1.1, then of "org.freedesktop.login1", ":1.0", ":1.1" and ":1.2" only ":1.2" gets the
    // signal.
    if (name[0] != ':' || std::strcmp(name, g_dbus_connection_get_unique_name(st.rogue)) == 0 ||
        std::strcmp(name, g_dbus_connection_get_unique_name(st.system)) == 0) {
      continue;
    }
    g_dbus_connection_emit_signal(st.rogue, name, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", g_variant_new("(b)", TRUE), nullptr);
  }
  // The iterator was allocated by g_variant_get. The reply has to outlive the loop because name
  // points into it.
  g_variant_iter_free(it);
  g_variant_unref(r);
}

// Opened by the first dock command and then kept, so runs without a panel need no X display.
Display* x_display = nullptr;
Window dock_window = 0;

// Returns false, which becomes an "error" answer, without a display, while a panel is already up,
// or for a height that is not positive. X refuses windows of zero size.
bool dock(int height) {
  if (!x_display) x_display = XOpenDisplay(nullptr);
  if (!x_display || dock_window || height <= 0) return false;
  int screen = DefaultScreen(x_display);
  int w = DisplayWidth(x_display, screen), h = DisplayHeight(x_display, screen);
  Window root = RootWindow(x_display, screen);
  // On a 1920x1080 screen "dock 40" puts a 1920x40 window at y = 1040. The strut then reserves 40
  // at the bottom, from x = 0 to 1919.
  dock_window = XCreateSimpleWindow(x_display, root, 0, h - height, w, height, 0, 0, 0x336699);
  Atom type = XInternAtom(x_display, "_NET_WM_WINDOW_TYPE", False);
  Atom dock_type = XInternAtom(x_display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  // The properties are set before the window is mapped, so the window manager can read them when
  // it handles the map. Xlib takes format 32 data as an array of long, even where long has 64
  // bits, so Atom and long fit and a 32-bit type would not.
  XChangeProperty(x_display, dock_window, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dock_type), 1);
  // left, right, top, bottom, then the start and end of each along its edge.
  long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, w - 1};
  XChangeProperty(x_display, dock_window, XInternAtom(x_display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
  // The older property has only the four widths, which are the first four entries of the same
  // array.
  XChangeProperty(x_display, dock_window, XInternAtom(x_display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
  XMapWindow(x_display, dock_window);
  // Makes sure that the X server has handled the requests before "ok" is printed. The window
  // manager may still react later.
  XSync(x_display, False);
  return true;
}

bool undock() {
  if (!x_display || !dock_window) return false;
  XDestroyWindow(x_display, dock_window);
  // Zero marks the panel as gone, which lets the next dock command through.
  dock_window = 0;
  XSync(x_display, False);
  return true;
}

// Tries the commands in turn; the result tells on_stdin whether to answer "ok" or "error". The two
// X11 commands return early because they need no bus connection.
bool run_command(const std::string& line) {
  // 256 bytes match the %255s below plus the terminating null.
  char a[256] = "", b[256] = "";
  unsigned n = 0;
  int height = 0;
  if (std::sscanf(line.c_str(), "dock %d", &height) == 1) return dock(height);
  if (line == "undock") return undock();
  // Without --portal the session is null, so "scheme 1" falls through to the last branch and is
  // answered with "error scheme 1".
  if (std::sscanf(line.c_str(), "scheme %u", &n) == 1 && st.session) {
    // Stored before the signal goes out, so a client that reads the setting on hearing the signal
    // gets the new value.
    st.scheme = n;
    emit_setting("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(n));
  } else if (std::sscanf(line.c_str(), "setting %255s %255s", a, b) == 2 && st.session) {
    // Nothing is stored for this setting, so reading it back through the portal still gives
    // NotFound unless it is the color-scheme itself.
    emit_setting(a, b, g_variant_new_string("changed"));
  } else if (line == "sleep" && st.system) {
    emit_sleep(st.system, true);
  } else if (line == "wake" && st.system) {
    emit_sleep(st.system, false);
  } else if (line == "spoof-sleep" && st.rogue) {
    spoof_sleep();
  } else {
    return false;
  }
  return g_dbus_connection_flush_sync(st.session ? st.session : st.system, nullptr, nullptr) &&
         (!st.rogue || g_dbus_connection_flush_sync(st.rogue, nullptr, nullptr));
}

// Handles one line per call and runs its command to the end, so answers come in the order of the
// commands. Lines left in the channel's buffer make the watch fire again.
gboolean on_stdin(GIOChannel* ch, GIOCondition, gpointer) {
  gchar* raw = nullptr;
  gsize len = 0;
  GIOStatus s = g_io_channel_read_line(ch, &raw, &len, nullptr, nullptr);
  // A closed pipe is the normal way to stop: the loop ends and main returns 0.
  if (s == G_IO_STATUS_EOF || s == G_IO_STATUS_ERROR) {
    g_main_loop_quit(st.loop);
    return G_SOURCE_REMOVE;
  }
  std::string line(raw ? raw : "");
  g_free(raw);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  say(run_command(line) ? "ok" : ("error " + line).c_str());
  return G_SOURCE_CONTINUE;
}

// The comparison is for equality, so "ready" is printed once, at the last name.
void on_name(GDBusConnection*, const gchar*, gpointer) {
  if (++st.names_owned == st.names_wanted) say("ready");
}

// Also called when the name already has an owner, as the request does not queue. Exiting keeps a
// test from talking to some other service, and the message goes to stderr to leave the command
// answers alone.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "velmor-test-desktop: cannot own %s\n", name);
  std::exit(1);
}

// Opens a new connection on each call instead of GLib's shared one, so two calls with one address
// give two peers with different unique names. Exits on failure, so callers get a usable
// connection.
GDBusConnection* connect_to(const char* address) {
  GError* err = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!c) {
    std::fprintf(stderr, "velmor-test-desktop: cannot connect to %s: %s\n", address, err->message);
    std::exit(1);
  }
  return c;
}

// Registers only the first interface in the XML, so an object with a second one would need another
// call. Exits on failure.
void export_object(GDBusConnection* c, const char* xml, const char* path, const GDBusInterfaceVTable* vt) {
  GError* err = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &err);
  if (!node || !g_dbus_connection_register_object(c, path, node->interfaces[0], vt, nullptr, nullptr, &err)) {
    std::fprintf(stderr, "velmor-test-desktop: cannot export %s: %s\n", path, err ? err->message : "?");
    std::exit(1);
  }
}

// Serves both UPower objects and goes by the property's name alone, which works because the two
// interfaces share no name. Without a battery the numbers become 0 and the booleans false.
GVariant* upower_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                         gpointer) {
  std::string n = name;
  if (n == "Type") return g_variant_new_uint32(st.battery ? 2 : 0);
  if (n == "IsPresent") return g_variant_new_boolean(st.battery);
  if (n == "Percentage") return g_variant_new_double(st.battery ? 73.4 : 0);
  if (n == "State") return g_variant_new_uint32(st.battery ? 2 : 0);
  if (n == "TimeToEmpty") return g_variant_new_int64(st.battery ? 5400 : 0);
  if (n == "OnBattery") return g_variant_new_boolean(st.battery);
  return nullptr;
}

const GDBusInterfaceVTable kUPowerVtable = {nullptr, &upower_property, nullptr, {}};

}  // namespace

int main(int argc, char** argv) {
  bool portal = false;
  const char* logind = nullptr;
  const char* upower = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--portal") {
      portal = true;
    } else if (a == "--scheme" && i + 1 < argc) {
      st.scheme = static_cast<guint32>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--logind" && i + 1 < argc) {
      logind = argv[++i];
    } else if (a == "--upower" && i + 1 < argc) {
      upower = argv[++i];
    } else if (a == "--no-battery") {
      st.battery = false;
    } else {
      // An option that lacks its value also ends here, because the tests above require a following
      // argument.
      std::fprintf(stderr, "usage: %s [--portal] [--scheme N] [--logind ADDRESS] [--upower ADDRESS [--no-battery]]\n", argv[0]);
      return 2;
    }
  }
  st.loop = g_main_loop_new(nullptr, FALSE);
  if (portal) {
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!addr) {
      std::fprintf(stderr, "velmor-test-desktop: no session bus\n");
      return 1;
    }
    st.session = connect_to(addr);
    export_object(st.session, kPortalXml, "/org/freedesktop/portal/desktop", &kPortalVtable);
    ++st.names_wanted;
    g_bus_own_name_on_connection(st.session, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                 &on_name, &on_name_lost, nullptr, nullptr);
  }
  if (logind) {
    st.system = connect_to(logind);
    // A second connection to the same bus: its signals carry a sender that does not own the login1
    // name.
    st.rogue = connect_to(logind);
    export_object(st.system, kLogindXml, "/org/freedesktop/login1", nullptr);
    ++st.names_wanted;
    g_bus_own_name_on_connection(st.system, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &on_name,
                                 &on_name_lost, nullptr, nullptr);
  }
  if (upower) {
    // Kept out of st because no command emits on it; it stays open until the process ends.
    GDBusConnection* c = connect_to(upower);
    export_object(c, kUPowerDeviceXml, "/org/freedesktop/UPower/devices/DisplayDevice", &kUPowerVtable);
    export_object(c, kUPowerXml, "/org/freedesktop/UPower", &kUPowerVtable);
    ++st.names_wanted;
    g_bus_own_name_on_connection(c, "org.freedesktop.UPower", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &on_name,
                                 &on_name_lost, nullptr, nullptr);
  }
  // No name was requested, so on_name will never run. The dock commands work in this mode too.
  if (st.names_wanted == 0) say("ready");
  GIOChannel* in = g_io_channel_unix_new(0);
  // The hang-up condition matters: it wakes on_stdin when the writer closes the pipe, even with no
  // data left.
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &on_stdin, nullptr);
  g_main_loop_run(st.loop);
  return 0;
}
