// velmor-test-services: the desktop's services that the launcher's desktop
// services talk to, for the tests. Each speaks the real interface on the bus
// given by the environment (session) or on the command line (system).
//
//   --notifications CAPS  own org.freedesktop.Notifications; CAPS is the
//                         comma-separated capability list it advertises
//                         ("-" for none)
//   --notify-error        Notify answers with an error
//   --filemanager         own org.freedesktop.FileManager1 (ShowItems,
//                         ShowFolders)
//   --screensaver         own org.freedesktop.ScreenSaver (Inhibit,
//                         UnInhibit)
//   --idle-monitor MS     own org.gnome.Mutter.IdleMonitor, whose
//                         GetIdletime answers MS milliseconds
//   --logind ADDRESS      own org.freedesktop.login1 on the bus at ADDRESS
//                         and hand out real inhibitor descriptors
//   --launcher-entry      watch com.canonical.Unity.LauncherEntry Update
//                         signals on the session bus, as a dock does
//
// Prints "ready" once every name is owned, then one line per call it gets:
//   notify ID {"app":...,"summary":...,"body":...,"actions":[...],"hints":{...}}
//   showitems URI...  |  showfolders URI...
//   ssinhibit COOKIE APP REASON  |  ssuninhibit COOKIE
//   ssreleased COOKIE  (the peer holding it left the bus)
//   entry PATH URI {"count":...,"count-visible":...,...}
//   inhibit WHAT WHO WHY MODE  |  released WHAT   (its descriptor was closed)
//   getidletime
// and reads commands from standard input:
//   invoke ID KEY   emit ActionInvoked
//   reply ID TEXT   emit NotificationReplied (TEXT with \n for line feeds)
//   spoof ID KEY    ActionInvoked from a second connection, sent straight
//                   to every peer (as a rogue peer could)
//   idle MS         GetIdletime answers MS from now on
// Ends at the end of standard input.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// One global instance of this is shared by the bus handlers, the standard input reader and main.
// GDBus delivers its callbacks through the main loop, which runs on the same thread as main, so
// nothing here is locked.
struct State {
  GMainLoop* loop = nullptr;
  GDBusConnection* session = nullptr;
  GDBusConnection* system = nullptr;
  std::vector<std::string> caps;
  bool notify_error = false;
  // Raised before use, so the first notification gets id 1.
  guint32 next_id = 0;
  // Also raised before use, so the first value handed out is 101. Screen saver cookies and idle
  // watch ids both draw from it, so the two kinds never share a number in a run short of wrapping.
  guint32 next_cookie = 100;
  guint64 idle_ms = 0;
  std::map<guint32, guint> ss_watches;  // cookie: the watch on its holder
  // serve raises wanted for each name it asks for and on_name raises owned for each one granted;
  // "ready" is due when they meet.
  int wanted = 0, owned = 0;
};
State st;

// Standard output is block-buffered when it is a pipe, so without the flush a test waiting for a
// line could hang while that line sits in the buffer.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void json_str(std::string& out, const char* s) {
  out += '"';
  for (const char* p = s; *p; ++p) {
    // Unsigned, because a plain char may be negative for the bytes of a multi-byte UTF-8
    // character. Those would then pass the test for values below 32 and be escaped instead of
    // copied through.
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32) {
      // An escape is six characters and a terminator, so eight bytes are enough.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Only strings and booleans keep their JSON type. Anything else becomes a quoted string holding
// GVariant's text form without type annotations, so a byte of 2 comes out as "0x02" and an int32
// of 5 as "5".
void json_value(std::string& out, GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
    json_str(out, g_variant_get_string(v, nullptr));
  } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) {
    out += g_variant_get_boolean(v) ? "true" : "false";
  } else {
    gchar* printed = g_variant_print(v, FALSE);
    json_str(out, printed);
    g_free(printed);
  }
}

// GDBus checks incoming calls against this description before on_notify_call runs, which is why
// the handler unpacks its arguments without testing their type. A signature changed here must be
// changed in the matching g_variant_get and g_variant_new formats too.
const char* kNotifyXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationReplied"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

void on_notify_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                    GDBusMethodInvocation* inv, gpointer) {
  if (std::strcmp(method, "GetCapabilities") == 0) {
    // The builder is given the array type up front, so an empty capability list still makes a
    // valid empty array. g_variant_new consumes the builder, and no separate clear is needed.
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (auto& c : st.caps) g_variant_builder_add(&b, "s", c.c_str());
    g_dbus_method_invocation_return_value(inv, g_variant_new("(as)", &b));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "velmor-test", "velmor", "1", "1.2"));
  } else if (std::strcmp(method, "CloseNotification") == 0) {
    // The call is only acknowledged; NotificationClosed goes out when the "close" command is read
    // from standard input.
    g_dbus_method_invocation_return_value(inv, nullptr);
  } else if (std::strcmp(method, "Notify") == 0) {
    // Refused before anything is counted or printed: a failed Notify uses up no id and leaves no
    // "notify" line.
    if (st.notify_error) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.Failed", "refused");
      return;
    }
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter *actions, *hints;
    gint32 timeout;
    // The & formats borrow their strings from params, so they must be used before the invocation
    // is answered and let go. The two iterators are allocated here and have to be freed.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    guint32 id = ++st.next_id;
    std::string j = "{\"app\":";
    json_str(j, app);
    j += ",\"icon\":";
    json_str(j, icon);
    j += ",\"summary\":";
    json_str(j, summary);
    j += ",\"body\":";
    json_str(j, body);
    j += ",\"actions\":[";
    const gchar* a;
    bool first = true;
    while (g_variant_iter_next(actions, "&s", &a)) {
      if (!first) j += ',';
      first = false;
      json_str(j, a);
    }
    j += "],\"hints\":{";
    const gchar* k;
    GVariant* v;
    first = true;
    // Each turn hands over a new reference to the value, dropped at the end of the body, while the
    // key is borrowed. Leaving this loop early would leak the current value.
    while (g_variant_iter_next(hints, "{&sv}", &k, &v)) {
      if (!first) j += ',';
      first = false;
      json_str(j, k);
      j += ':';
      json_value(j, v);
      g_variant_unref(v);
    }
    j += "}}";
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // Printed before the reply goes out, so once the caller has its id the line describing the
    // notification has already been written.
    say("notify " + std::to_string(id) + " " + j);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", id));
  }
}

const char* kFileManagerXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

void on_fm_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                GDBusMethodInvocation* inv, gpointer) {
  GVariantIter* uris;
  const gchar* startup;
  // Both methods take the same arguments, so one unpacking serves them and only the first word of
  // the line differs. An empty list prints that word alone.
  g_variant_get(params, "(as&s)", &uris, &startup);
  std::string line = std::strcmp(method, "ShowItems") == 0 ? "showitems" : "showfolders";
  const gchar* u;
  while (g_variant_iter_next(uris, "&s", &u)) line += std::string(" ") + u;
  g_variant_iter_free(uris);
  say(line);
  g_dbus_method_invocation_return_value(inv, nullptr);
}

const char* kIdleMonitorXml = R"(<node>
  <interface name="org.gnome.Mutter.IdleMonitor">
    <method name="GetIdletime"><arg type="t" name="idletime" direction="out"/></method>
    <method name="AddIdleWatch"><arg type="t" name="interval" direction="in"/><arg type="u" name="id" direction="out"/></method>
    <method name="AddUserActiveWatch"><arg type="u" name="id" direction="out"/></method>
    <method name="RemoveWatch"><arg type="u" name="id" direction="in"/></method>
    <signal name="WatchFired"><arg type="u" name="id"/></signal>
  </interface>
</node>)";

// Only the idle time is asked for; watches are taken and never fire.
void on_idle_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                  GDBusMethodInvocation* inv, gpointer) {
  if (std::strcmp(method, "GetIdletime") == 0) {
    say("getidletime");
    // The "t" format reads a 64-bit value from the variable arguments, so idle_ms has to stay a
    // guint64.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(t)", st.idle_ms));
  } else if (std::strcmp(method, "RemoveWatch") == 0) {
    g_dbus_method_invocation_return_value(inv, nullptr);
  } else {
    // Reached by both AddIdleWatch and AddUserActiveWatch, which each answer with a single fresh
    // id.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", ++st.next_cookie));
  }
}

const char* kScreenSaverXml = R"(<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
    <method name="UnInhibit"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// Runs when the unique bus name that took the inhibit disappears. The cookie travels in the
// pointer value itself, so there is no allocation to free.
void on_ss_holder_gone(GDBusConnection*, const gchar*, gpointer data) {
  say("ssreleased " + std::to_string(GPOINTER_TO_UINT(data)));
}

// The sender is the caller's unique bus name, which lasts as long as its connection. Watching it
// ties a cookie to that one peer, and a peer holding several cookies gets one watch, and one
// "ssreleased" line, for each.
void on_ss_call(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                GVariant* params, GDBusMethodInvocation* inv, gpointer) {
  if (std::strcmp(method, "Inhibit") == 0) {
    const gchar *app, *reason;
    g_variant_get(params, "(&s&s)", &app, &reason);
    guint32 cookie = ++st.next_cookie;
    say("ssinhibit " + std::to_string(cookie) + " " + app + " " + reason);
    // As desktops do: an inhibit ends with the peer that asked for it.
    st.ss_watches[cookie] = g_bus_watch_name_on_connection(c, sender, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                           &on_ss_holder_gone, GUINT_TO_POINTER(cookie), nullptr);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", cookie));
  } else {
    guint32 cookie;
    g_variant_get(params, "(u)", &cookie);
    say("ssuninhibit " + std::to_string(cookie));
    // Dropping the watch first keeps a later exit of the peer from printing "ssreleased" for a
    // cookie it already gave back. An unknown cookie is still printed and answered normally.
    if (auto it = st.ss_watches.find(cookie); it != st.ss_watches.end()) {
      g_bus_unwatch_name(it->second);
      st.ss_watches.erase(it);
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
}

const char* kLogindXml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
  </interface>
</node>)";

// Owns both the string and the read descriptor passed at registration and frees them here.
// Returning G_SOURCE_REMOVE keeps it from running again with either one gone.
gboolean on_inhibitor_closed(gint fd, GIOCondition, gpointer data) {
  auto* what = static_cast<std::string*>(data);
  say("released " + *what);
  delete what;
  close(fd);
  return G_SOURCE_REMOVE;
}

// The method name is not looked at because the interface describes only Inhibit, and GDBus rejects
// other methods itself.
void on_logind_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                    GDBusMethodInvocation* inv, gpointer) {
  const gchar *what, *who, *why, *mode;
  g_variant_get(params, "(&s&s&s&s)", &what, &who, &why, &mode);
  // The pipe carries no data and serves only to notice closing: fds[0] stays here to be watched,
  // and fds[1] goes to the caller as its inhibitor.
  int fds[2];
  if (pipe(fds) != 0) {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.Failed", "pipe");
    return;
  }
  say(std::string("inhibit ") + what + " " + who + " " + why + " " + mode);
  // The read end sees HUP once every copy of the write end is closed.
  g_unix_fd_add(fds[0], G_IO_HUP, &on_inhibitor_closed, new std::string(what));
  GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);  // takes the write end
  // The "h" value is an index into the descriptor list, not a descriptor number, so 0 means the
  // list's first entry.
  g_dbus_method_invocation_return_value_with_unix_fd_list(inv, g_variant_new("(h)", 0), list);
  // The outgoing message holds its own reference to the list until it is sent. This one must go as
  // well, or the write end would stay open in this process and the hang-up would never come.
  g_object_unref(list);
}

void on_entry(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* params,
              gpointer) {
  // Signals are not checked against an interface description as method calls are, and any peer may
  // send this one with other arguments. Unpacking a mismatched type would be a programming error
  // in GLib, so such a signal is ignored.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv})"))) return;
  const gchar* uri;
  GVariantIter* props;
  g_variant_get(params, "(&sa{sv})", &uri, &props);
  std::string j = "{";
  const gchar* k;
  GVariant* v;
  bool first = true;
  while (g_variant_iter_next(props, "{&sv}", &k, &v)) {
    if (!first) j += ',';
    first = false;
    json_str(j, k);
    j += ':';
    // Int64 and double values are written as bare JSON numbers, unlike in json_value: an int64 of
    // 3 gives 3 and a double of 0.25 gives 0.25. Other integer types still come out quoted.
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) {
      j += std::to_string(g_variant_get_int64(v));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.6g", g_variant_get_double(v));
      j += buf;
    } else {
      json_value(j, v);
    }
    g_variant_unref(v);
  }
  g_variant_iter_free(props);
  say(std::string("entry ") + path + " " + uri + " " + j + "}");
}

// Name callbacks arrive only once the main loop runs, after every serve call in main has raised
// wanted. With two services the first callback makes owned 1 of 2 and stays quiet, and the second
// prints "ready".
void on_name(GDBusConnection*, const gchar*, gpointer) {
  if (++st.owned == st.wanted) say("ready");
}

// GDBus also calls this when a name could not be acquired at all, for instance because another
// process owns it. The run ends then, since "ready" could never be reached.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "velmor-test-services: lost %s\n", name);
  g_main_loop_quit(st.loop);
}

// Exports one object and asks for its name. The object is registered first, so a client that calls
// as soon as the name appears finds it there.
void serve(GDBusConnection* c, const char* name, const char* path, const char* xml, GDBusInterfaceMethodCallFunc fn) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
  // Each call takes the next slot, so at most eight services fit; main makes at most five calls.
  static GDBusInterfaceVTable vtables[8];
  static int n = 0;
  vtables[n].method_call = fn;
  g_dbus_connection_register_object(c, path, info->interfaces[0], &vtables[n++], nullptr, nullptr, nullptr);
  // The registration keeps its own reference to the interface description, so the parsed tree can
  // be dropped here.
  g_dbus_node_info_unref(info);
  ++st.wanted;
  g_bus_own_name_on_connection(c, name, G_BUS_NAME_OWNER_FLAGS_NONE, &on_name, &on_name_lost, nullptr, nullptr);
}

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char e = s[++i];
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A null dest broadcasts the signal. args is normally a fresh floating variant, which the emit
// call consumes, so callers do not free it.
void emit(GDBusConnection* c, const char* dest, const char* member, GVariant* args) {
  g_dbus_connection_emit_signal(c, dest, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", member,
                                args, nullptr);
  // Waits until the signal has been written out. The "ok" line is thus printed after sending, and
  // the short-lived connection of "spoof" is not dropped with its signal still queued.
  g_dbus_connection_flush_sync(c, nullptr, nullptr);
}

// Handles one line per call. Lines the channel has already buffered trigger the watch again, so
// several commands written at once are all carried out in order.
gboolean on_stdin(GIOChannel* ch, GIOCondition, gpointer) {
  gchar* raw = nullptr;
  gsize len = 0;
  // End of input and a read error both land here and stop the main loop.
  if (g_io_channel_read_line(ch, &raw, &len, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(st.loop);
    return G_SOURCE_REMOVE;
  }
  std::string line(raw, len);
  g_free(raw);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // For "reply 3 see you" cmd is "reply", rest is "3 see you", id is 3 and arg is "see you", as
  // only the first space in rest splits. A command without a space is taken whole and leaves rest
  // empty, which gives id 0.
  std::string cmd = line.substr(0, line.find(' '));
  std::string rest = line.size() > cmd.size() ? line.substr(cmd.size() + 1) : "";
  std::size_t sp = rest.find(' ');
  guint32 id = static_cast<guint32>(std::strtoul(rest.c_str(), nullptr, 10));
  std::string arg = sp == std::string::npos ? "" : rest.substr(sp + 1);
  if (cmd == "invoke") {
    emit(st.session, nullptr, "ActionInvoked", g_variant_new("(us)", id, arg.c_str()));
  } else if (cmd == "reply") {
    emit(st.session, nullptr, "NotificationReplied", g_variant_new("(us)", id, unescape(arg).c_str()));
  } else if (cmd == "close") {
    emit(st.session, nullptr, "NotificationClosed", g_variant_new("(uu)", id, 2u));
  } else if (cmd == "idle") {
    // Parsed again from rest at 64 bits, because id has been cut to 32.
    st.idle_ms = std::strtoull(rest.c_str(), nullptr, 10);
  } else if (cmd == "spoof") {
    // A connection of its own, so the sender is not the name's owner.
    GDBusConnection* own = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // g_bus_get_sync would return the shared session connection again, with the same unique name,
    // so a new one is opened by address.
    if (own) {
      emit(own, nullptr, "ActionInvoked", g_variant_new("(us)", id, arg.c_str()));
      g_object_unref(own);
    }
  } else {
    // A mistyped command is reported in place of "ok", and reading goes on.
    say("error unknown command");
    return G_SOURCE_CONTINUE;
  }
  // Each known command is answered once its work is done, so a test can wait for this line before
  // its next step.
  say("ok");
  return G_SOURCE_CONTINUE;
}

}  // namespace

// Parses the options, connects to the buses they need, asks for the names, and then leaves
// everything to the main loop. Exit status 2 means a bad argument and 1 a bus that could not be
// reached.
int main(int argc, char** argv) {
  bool notifications = false, fm = false, ss = false, entry = false, idle = false;
  const char* logind = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that needs a value but comes last fails this test and ends up reported as an
    // unknown argument.
    if (a == "--notifications" && i + 1 < argc) {
      notifications = true;
      std::string list = argv[++i];
      if (list != "-") {
        // Splits at commas and skips empty parts. For "actions,,body" s goes 0, 8, 9: the first
        // turn stores "actions", the second finds a comma at 8 and stores nothing, the third
        // stores "body" and sets s to 14, past the size of 13, which ends the loop.
        for (std::size_t s = 0; s <= list.size();) {
          std::size_t c = list.find(',', s);
          if (c == std::string::npos) c = list.size();
          if (c > s) st.caps.push_back(list.substr(s, c - s));
          s = c + 1;
        }
      }
    } else if (a == "--notify-error") {
      st.notify_error = true;
    } else if (a == "--filemanager") {
      fm = true;
    } else if (a == "--launcher-entry") {
      entry = true;
    } else if (a == "--screensaver") {
      ss = true;
    } else if (a == "--idle-monitor" && i + 1 < argc) {
      idle = true;
      st.idle_ms = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--logind" && i + 1 < argc) {
      logind = argv[++i];
    } else {
      std::fprintf(stderr, "velmor-test-services: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  st.loop = g_main_loop_new(nullptr, FALSE);
  // The session bus is opened only when an option needs it, so --logind alone works without one.
  if (notifications || fm || ss || entry || idle) {
    st.session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!st.session) return 1;
    if (entry) {
      // The null sender and path accept Update from any peer on any object path, and on_entry
      // prints the path so that tests can tell entries apart.
      g_dbus_connection_signal_subscribe(st.session, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_entry, nullptr, nullptr);
      // The subscription's match rule is in place once a call has returned.
      GVariant* r = g_dbus_connection_call_sync(st.session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      // The answer itself is not needed, only the round trip: the bus handles a connection's
      // messages in order, so a reply to GetId means the earlier match rule was handled.
      if (r) g_variant_unref(r);
    }
    if (notifications)
      serve(st.session, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotifyXml, &on_notify_call);
    if (fm) serve(st.session, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml, &on_fm_call);
    if (ss) serve(st.session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kScreenSaverXml, &on_ss_call);
    if (idle)
      serve(st.session, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", kIdleMonitorXml,
            &on_idle_call);
  }
  if (logind) {
    st.system = g_dbus_connection_new_for_address_sync(
        logind,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!st.system) return 1;
    serve(st.system, "org.freedesktop.login1", "/org/freedesktop/login1", kLogindXml, &on_logind_call);
  }
  // With no name to own, as with --launcher-entry alone, on_name never runs, so "ready" is printed
  // here.
  if (st.wanted == 0) say("ready");
  GIOChannel* in = g_io_channel_unix_new(0);
  // The hang-up condition matters when the writer closes the pipe with nothing left to read:
  // on_stdin is still called, sees the end of input and stops the loop.
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &on_stdin, nullptr);
  g_main_loop_run(st.loop);
  return 0;
}
