// velmor-test-portal: the desktop portal of the Wayland test session. It owns
// org.freedesktop.portal.Desktop on the session bus (DBUS_SESSION_BUS_ADDRESS)
// and serves, at /org/freedesktop/portal/desktop, the frontend interfaces as
// xdg-desktop-portal 1.16 defines them:
//
//   org.freedesktop.portal.GlobalShortcuts (version 1)
//   org.freedesktop.portal.RemoteDesktop   (version 1; keyboard, pointer, touch)
//   org.freedesktop.portal.Screenshot      (version 2; Screenshot, PickColor)
//   org.freedesktop.portal.OpenURI         (version 4; OpenURI, OpenFile,
//                                           OpenDirectory, SchemeSupported)
//   org.freedesktop.portal.Settings        (version 1; appearance color-scheme)
//
// Requests live at /org/freedesktop/portal/desktop/request/SENDER/TOKEN and
// end with Response(u, a{sv}) sent to the caller after the call returned;
// sessions live at .../session/SENDER/TOKEN with Close and Closed, and end
// with their caller. Like xdg-desktop-portal it hands the session handle back
// as a string ("s"); SetSessionHandleType("o") makes it an object path, as
// the interface documentation reads. BindShortcuts may be called again on a
// session and replaces its shortcuts.
//
// OpenFile and OpenDirectory record the file their descriptor names as the
// call's "path" (readlink of the descriptor); they and OpenURI open nothing
// and answer success unless refused. OpenURI refuses file:// URIs, as the
// real portal does.
//
// Non-interactive screenshots are answered at once with a PNG of the current
// picture; interactive ones wait, as for the user, until Answer().
//
// The tests read and steer it through org.velmor.TestPortal at
// /org/velmor/TestPortal on the same name (JSON texts; tests/e2e/portal_util.h):
//   Reset()                        forget the calls and keys and the refusals;
//                                  the picture, the color-scheme and the
//                                  handle type back to their defaults
//                                  (sessions stay)
//   Calls() -> s                   [{"interface","method","sender","args":[..],
//                                    "handle"?,"response"?}, ...] in order
//   Keys() -> s                    [{"session","kind":"keysym"|"keycode",
//                                    "value","state"}, ...] accepted keys
//   Sessions() -> s                [{"handle","interface","sender","started",
//                                    "devices","shortcuts":[{"id",...}],
//                                    "closed"}, ...]
//   Pending() -> s                 handles of requests waiting for Answer()
//   Answer(o handle, u response)   end a waiting request (0: its results)
//   Refuse(s iface, s method, u response)
//                                  the next request of IFACE ("Screenshot" or
//                                  the full name) and METHOD ("" any) answers
//                                  RESPONSE (1 cancelled, 2 other) with no
//                                  results
//   Activate(s id) -> u            emit Activated / Deactivated for ID to every
//   Deactivate(s id) -> u          session that bound it; the count reached
//   CloseSession(o handle)         the desktop ends a session (Closed)
//   SetPicture(u w, u h, u rgb, u x, u y, u marker_rgb)
//                                  the screenshot: W x H of colour RGB
//                                  (0xRRGGBB) with one MARKER_RGB pixel at X,Y
//   SetColorScheme(u scheme)       set color-scheme, emit SettingChanged
//   SetSessionHandleType(s type)   "s" (default) or "o"
//   Restart()                      as if the portal restarted: it leaves the
//                                  bus and owns the name again on a new
//                                  connection (a new unique name), knowing
//                                  no session or request of before (the
//                                  record of calls and keys stays)
//
// Options:
//   --pictures DIR   where screenshots are written (default: the user's
//                    runtime folder, velmor-test-portal/)
//   --size WxH       the default picture's size (1280x800)
// Prints "ready" once the name is owned; ends on SIGTERM or SIGINT.
//
// The default picture: 1280x800 of 0x3366cc with a 0xff0000 pixel at 10,20.

#include <gio/gio.h>
#include <glib-unix.h>
#include <gio/gunixfdlist.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/gobject_ptr.h"

namespace {

using nlohmann::json;
using velmor::GCharPtr;
using velmor::GErrorOut;
using velmor::GRef;
using velmor::GVariantRef;

constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kControlPath = "/org/velmor/TestPortal";
// These names have to match the interface names in kPortalXml letter for letter: on_portal_call
// picks its handler by comparing them with strcmp, and a name that fits none of the compared ones
// ends up in on_settings.
constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
constexpr const char* kOpenURI = "org.freedesktop.portal.OpenURI";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// Answers a request whose handle is already in use, a session handle that is unknown, closed or
// someone else's, and a RemoteDesktop call made in the wrong state.
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// The method and signal signatures of the installed interface files
// (/usr/share/dbus-1/interfaces/org.freedesktop.portal.*.xml).
constexpr const char* kPortalXml = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/></method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated"><arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/></signal>
    <signal name="Deactivated"><arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/></signal>
    <signal name="ShortcutsChanged"><arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/></method>
    <method name="SelectDevices">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="session_handle" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="NotifyPointerMotion"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerMotionAbsolute"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerButton"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <method name="NotifyPointerAxis"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerAxisDiscrete"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/><arg type="i" direction="in"/></method>
    <method name="NotifyKeyboardKeycode"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" name="keycode" direction="in"/><arg type="u" name="state" direction="in"/></method>
    <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" name="keysym" direction="in"/><arg type="u" name="state" direction="in"/></method>
    <method name="NotifyTouchDown"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/><arg type="u" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyTouchMotion"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/><arg type="u" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyTouchUp"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/></method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot"><arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/></method>
    <method name="PickColor"><arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenURI">
      <arg type="s" name="parent_window" direction="in"/><arg type="s" name="uri" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/><arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenDirectory">
      <arg type="s" name="parent_window" direction="in"/><arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SchemeSupported">
      <arg type="s" name="scheme" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="b" name="supported" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll"><arg type="as" name="namespaces" direction="in"/><arg type="a{sa{sv}}" name="value" direction="out"/></method>
    <method name="Read"><arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/><arg type="v" name="value" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// The order of the two interfaces matters: export_object takes them by index, 0 for Request and 1
// for Session.
constexpr const char* kRequestXml = R"xml(<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response"><arg type="u" name="response"/><arg type="a{sv}" name="results"/></signal>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// GDBus checks incoming calls against this description before on_control_call sees them, so a
// wrong method name or argument type is turned away there. The format strings in the handlers rely
// on it: a type changed here has to be changed in the matching g_variant_get as well, and an
// output argument in the reply.
constexpr const char* kControlXml = R"xml(<node>
  <interface name="org.velmor.TestPortal">
    <method name="Reset"/>
    <method name="Calls"><arg type="s" direction="out"/></method>
    <method name="Keys"><arg type="s" direction="out"/></method>
    <method name="Sessions"><arg type="s" direction="out"/></method>
    <method name="Pending"><arg type="s" direction="out"/></method>
    <method name="Answer"><arg type="o" name="handle" direction="in"/><arg type="u" name="response" direction="in"/></method>
    <method name="Refuse"><arg type="s" name="interface" direction="in"/><arg type="s" name="method" direction="in"/><arg type="u" name="response" direction="in"/></method>
    <method name="Activate"><arg type="s" name="id" direction="in"/><arg type="u" direction="out"/></method>
    <method name="Deactivate"><arg type="s" name="id" direction="in"/><arg type="u" direction="out"/></method>
    <method name="CloseSession"><arg type="o" name="handle" direction="in"/></method>
    <method name="SetPicture">
      <arg type="u" name="width" direction="in"/><arg type="u" name="height" direction="in"/><arg type="u" name="rgb" direction="in"/>
      <arg type="u" name="marker_x" direction="in"/><arg type="u" name="marker_y" direction="in"/><arg type="u" name="marker_rgb" direction="in"/>
    </method>
    <method name="SetColorScheme"><arg type="u" name="scheme" direction="in"/></method>
    <method name="SetSessionHandleType"><arg type="s" name="type" direction="in"/></method>
    <method name="Restart"/>
  </interface>
</node>)xml";

// --- GVariant as JSON ----------------------------------------------------------

json to_json(GVariant* v) {
  // Works recursively. Variants are unwrapped, dictionaries become objects, and tuples and other
  // arrays become lists, so the parameters ("w", {"interactive": <true>}) are recorded as
  // ["w",{"interactive":true}]. The type information is lost on the way: a string and an object
  // path look the same afterwards.
  switch (g_variant_classify(v)) {
    case G_VARIANT_CLASS_BOOLEAN: return static_cast<bool>(g_variant_get_boolean(v));
    case G_VARIANT_CLASS_BYTE: return g_variant_get_byte(v);
    case G_VARIANT_CLASS_INT16: return g_variant_get_int16(v);
    case G_VARIANT_CLASS_UINT16: return g_variant_get_uint16(v);
    case G_VARIANT_CLASS_INT32: return g_variant_get_int32(v);
    case G_VARIANT_CLASS_UINT32: return g_variant_get_uint32(v);
    case G_VARIANT_CLASS_INT64: return g_variant_get_int64(v);
    case G_VARIANT_CLASS_UINT64: return g_variant_get_uint64(v);
    // This is the index into the message's descriptor list, not a descriptor, so it says nothing
    // about the file. on_open_uri stores the resolved name under "path" for that reason.
    case G_VARIANT_CLASS_HANDLE: return g_variant_get_handle(v);
    case G_VARIANT_CLASS_DOUBLE: return g_variant_get_double(v);
    case G_VARIANT_CLASS_STRING:
    case G_VARIANT_CLASS_OBJECT_PATH:
    case G_VARIANT_CLASS_SIGNATURE: return g_variant_get_string(v, nullptr);
    case G_VARIANT_CLASS_VARIANT: {
      GVariantRef inner(g_variant_get_variant(v));
      return to_json(inner.get());
    }
    case G_VARIANT_CLASS_MAYBE: {
      GVariantRef inner(g_variant_get_maybe(v));
      return inner ? to_json(inner.get()) : json();
    }
    case G_VARIANT_CLASS_ARRAY: {
      // The declared element type decides, not the content, so an empty a{sv} still comes out as
      // {} and not as [].
      bool dict = g_variant_type_is_dict_entry(g_variant_type_element(g_variant_get_type(v)));
      json out = dict ? json::object() : json::array();
      gsize n = g_variant_n_children(v);
      for (gsize i = 0; i < n; ++i) {
        GVariantRef child(g_variant_get_child_value(v, i));
        if (!dict) {
          out.push_back(to_json(child.get()));
          continue;
        }
        GVariantRef key(g_variant_get_child_value(child.get(), 0));
        GVariantRef value(g_variant_get_child_value(child.get(), 1));
        json k = to_json(key.get());
        // JSON keys must be strings, so other key types are written as their JSON text: the number
        // 7 becomes "7". If a key occurs twice, the later value replaces the earlier one.
        out[k.is_string() ? k.get<std::string>() : k.dump()] = to_json(value.get());
      }
      return out;
    }
    case G_VARIANT_CLASS_TUPLE:
    case G_VARIANT_CLASS_DICT_ENTRY: {
      json out = json::array();
      gsize n = g_variant_n_children(v);
      for (gsize i = 0; i < n; ++i) {
        GVariantRef child(g_variant_get_child_value(v, i));
        out.push_back(to_json(child.get()));
      }
      return out;
    }
  }
  return nullptr;
}

// --- PNG --------------------------------------------------------------------

std::uint32_t crc32(const std::string& data, std::size_t from) {
  // Built once, on the first call. Each entry is the remainder of one byte value after eight steps
  // of the bit-reversed CRC-32 polynomial, so the loop below can take a whole byte at a time.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The register starts with all bits set and is inverted at the end, as PNG requires. Starting at
  // `from` lets chunk() checksum the tail of the file it is building without a copy. The four
  // bytes "IEND" alone give 0xae426082.
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = from; i < data.size(); ++i)
    c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

// Most significant byte first, the order PNG uses for its numbers: 1280 is 0x500 and is written as
// 00 00 05 00.
void put32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, so `start` is taken after the length has been written. `type` has
// to be four characters long.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::size_t start = png.size();
  png += type;
  png += data;
  put32(png, crc32(png, start));
}

// Compresses in the zlib format, which is what an IDAT chunk holds; raw deflate or gzip output
// would not be readable there. The bytes pass through the converter stream into a growing memory
// buffer. nullopt means that a write or the close failed.
std::optional<std::string> deflate(const std::string& raw) {
  GRef<GZlibCompressor> z(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, -1));
  GRef<GOutputStream> mem(g_memory_output_stream_new_resizable());
  GRef<GOutputStream> out(g_converter_output_stream_new(mem.get(), G_CONVERTER(z.get())));
  GErrorOut err;
  gsize written = 0;
  // The close is part of the compression: it makes the compressor write its last block and the
  // checksum. Reading the buffer before it would give a truncated stream.
  if (!g_output_stream_write_all(out.get(), raw.data(), raw.size(), &written, nullptr, &err) ||
      !g_output_stream_close(out.get(), nullptr, &err))
    return std::nullopt;
  // The buffer belongs to the memory stream and stays readable after the close. It is copied into
  // the string before the stream is released at the end of the function.
  auto* m = G_MEMORY_OUTPUT_STREAM(mem.get());
  return std::string(static_cast<const char*>(g_memory_output_stream_get_data(m)),
                     g_memory_output_stream_get_data_size(m));
}

// A single-coloured picture with one differing pixel, by which a test can tell that position and
// colour channels came through. Colours are 0xRRGGBB. The marker is not checked against the size:
// one that lies outside the picture is simply not drawn.
struct Picture {
  std::uint32_t width = 1280, height = 800, rgb = 0x3366cc;
  std::uint32_t marker_x = 10, marker_y = 20, marker_rgb = 0xff0000;
};

// An 8-bit RGB PNG of the picture.
std::optional<std::string> encode_png(const Picture& p) {
  // The uncompressed image is built in memory first, one filter byte and three bytes per pixel for
  // every row: 1280x800 takes (1280 * 3 + 1) * 800 = 3072800 bytes. The sides are limited to 8192
  // where they are set, in main and SetPicture, which keeps this at about 200 MB and the row
  // length far within 32 bits.
  std::string raw;
  raw.reserve((p.width * 3 + 1) * static_cast<std::size_t>(p.height));
  for (std::uint32_t y = 0; y < p.height; ++y) {
    raw += '\0';  // filter: none
    for (std::uint32_t x = 0; x < p.width; ++x) {
      std::uint32_t c = (x == p.marker_x && y == p.marker_y) ? p.marker_rgb : p.rgb;
      raw += static_cast<char>((c >> 16) & 0xff);
      raw += static_cast<char>((c >> 8) & 0xff);
      raw += static_cast<char>(c & 0xff);
    }
  }
  auto idat = deflate(raw);
  if (!idat) return std::nullopt;
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, p.width);
  put32(ihdr, p.height);
  // The length is given because the literal contains zero bytes. Converted as a plain C string it
  // would end after the first two, and the header would have 10 bytes instead of the 13 that IHDR
  // must have.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", *idat);
  chunk(png, "IEND", "");
  return png;
}

// --- state -------------------------------------------------------------------

struct Request {
  // A request lives in State::requests from the method call until finish_request, its caller's
  // Close, the caller's disappearance or a restart. Whichever comes first removes it, and the
  // others then find nothing under its path.
  std::string path, sender, iface, method;
  guint reg = 0;
  // An index and not a pointer, because the list grows with further calls. It is only meaningful
  // together with `epoch`: after Reset() the same index may belong to a newer call.
  std::size_t call = 0;            // its entry in State::calls
  unsigned epoch = 0;              // of State::calls when it began
  guint32 response = 0;
  // Set when the request was granted. The results are already complete at that time, even if the
  // request then waits for Answer().
  GVariantRef results;             // a{sv}, floating reference sunk
  bool waiting = false;            // interactive: until Answer()
};

// Sessions are held by unique_ptr, so a Session pointer stays valid while the vector grows. A
// closed session stays in the list until Reset() or a restart removes it, so whoever looks for a
// live one has to test `closed`.
struct Session {
  std::string path, sender, iface;
  guint reg = 0;
  bool started = false;
  std::uint32_t devices = 0;       // RemoteDesktop: selected types
  // Tells "SelectDevices was never granted", in which case Start offers all device types, from
  // "SelectDevices chose none", in which case `devices` stays 0.
  bool selected = false;
  json shortcuts = json::array();  // GlobalShortcuts: [{"id", ...}]
  bool closed = false;
};

// Applies to one request and is then gone. `iface` may be the short or the full name, and an empty
// `method` fits every method of that interface.
struct Refusal {
  std::string iface, method;
  guint32 response;
};

// Everything the portal knows. `bus` is replaced by a restart, and the registration and watch ids
// kept here belong to the connection that was current when they were made, so they have to go
// before or together with it.
struct State {
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* portal_info = nullptr;
  GDBusNodeInfo* request_info = nullptr;
  GDBusNodeInfo* control_info = nullptr;
  unsigned restarts = 0;
  json calls = json::array();
  unsigned epoch = 0;  // counts Reset(): entries of an older list are gone
  json keys = json::array();
  // Holds waiting requests as well as those whose answer is already scheduled but not sent yet.
  // Pending() tells them apart by `waiting`.
  std::map<std::string, std::unique_ptr<Request>> requests;  // by path
  std::vector<std::unique_ptr<Session>> sessions;            // closed ones kept for Sessions()
  std::vector<Refusal> refusals;
  std::map<std::string, guint> watches;                      // sender: its name watch
  Picture default_picture, picture;
  std::string pictures_dir;
  // Neither counter is set back by Reset() or a restart, so file names and generated tokens do not
  // repeat within one run.
  unsigned shots = 0, tokens = 0;
  std::uint32_t color_scheme = 0;
  bool handle_as_path = false;
};
// The one instance, used without locking: GDBus hands its callbacks to the main context they were
// registered from, and that is the one main() runs.
State st;

// Bits of the RemoteDesktop device mask; together they make 7, the value of AvailableDeviceTypes.
constexpr std::uint32_t kKeyboard = 1, kPointer = 2, kTouch = 4;

// Object paths allow neither ':' nor '.', so the unique name ":1.42" becomes "1_42". Clients
// compute the same element to subscribe to Response before they make the call, so the form must
// not change.
std::string sender_element(const std::string& sender) {
  std::string s = sender.substr(sender[0] == ':' ? 1 : 0);
  for (char& c : s)
    if (c == '.') c = '_';
  return s;
}

// Accepts what may stand as one element of an object path: ASCII letters, digits and '_', at least
// one character. A '/' would add another level to the path, and other characters would make it
// invalid.
bool valid_token(const char* t) {
  if (!t || !*t) return false;
  for (const char* p = t; *p; ++p)
    if (!g_ascii_isalnum(*p) && *p != '_') return false;
  return true;
}

// SENDER/TOKEN under BASE: the caller's token, or one of ours.
std::string handle_path(const char* base, const std::string& sender, GVariant* options, const char* key) {
  // `token` stays null if the key is missing or its value is not a string, and it borrows from
  // `options`, so it is copied at once. For sender ":1.42", base "request" and token "abc" the
  // result is /org/freedesktop/portal/desktop/request/1_42/abc. With the token "a-b" the last
  // element is a generated one such as velmor1.
  const char* token = nullptr;
  if (options) g_variant_lookup(options, key, "&s", &token);
  std::string t = valid_token(token) ? token : "velmor" + std::to_string(++st.tokens);
  return std::string(kPortalPath) + "/" + base + "/" + sender_element(sender) + "/" + t;
}

// Sends to one peer on the current connection and takes over a floating `args`. Signals meant for
// everybody, like SettingChanged, do not go through here.
void emit(const std::string& dest, const std::string& path, const char* iface, const char* member, GVariant* args) {
  g_dbus_connection_emit_signal(st.bus, dest.c_str(), path.c_str(), iface, member, args, nullptr);
}

// A handle counts only for the peer that created the session and on the interface it was created
// with. A closed session that is still listed is passed over, as its path may have been given out
// again.
Session* find_session(const char* path, const std::string& sender, const char* iface) {
  for (auto& s : st.sessions)
    if (!s->closed && s->path == path && s->sender == sender && s->iface == iface) return s.get();
  return nullptr;
}

// Marks the session and leaves it in State::sessions, so callers may end sessions while they walk
// the list. A second call does nothing, which keeps the object from being unregistered twice.
// `tell` is set when the desktop ends the session; a caller that closed it itself or has left the
// bus gets no Closed.
void end_session(Session& s, bool tell) {
  if (s.closed) return;
  s.closed = true;
  if (tell) emit(s.sender, s.path, kSession, "Closed", g_variant_new("(@a{sv})", g_variant_new("a{sv}", nullptr)));
  g_dbus_connection_unregister_object(st.bus, s.reg);
}

// Sends the Response and forgets the request. An unknown path is normal here: the scheduled answer
// may run after the caller closed the request or left, and then nothing is sent.
void finish_request(const std::string& path) {
  auto it = st.requests.find(path);
  if (it == st.requests.end()) return;
  std::unique_ptr<Request> r = std::move(it->second);
  st.requests.erase(it);
  g_dbus_connection_unregister_object(st.bus, r->reg);
  // After a Reset() the entry this index meant is gone, and writing would mark an unrelated newer
  // call or grow the new list. The Response itself is still sent.
  if (r->epoch == st.epoch) st.calls[r->call]["response"] = r->response;
  // Results go out with response 0 alone. An interactive request has its results from the start,
  // so an Answer() with 1 or 2 has to hold them back here. The stored value keeps its own
  // reference, while the new empty one is floating and is taken over by the tuple.
  GVariant* results = r->response == 0 && r->results ? r->results.get() : g_variant_new("a{sv}", nullptr);
  emit(r->sender, r->path, kRequest, "Response", g_variant_new("(u@a{sv})", r->response, results));
}

// The caller's peer went away: its sessions and requests end with it.
void on_sender_vanished(GDBusConnection*, const gchar* name, gpointer) {
  for (auto& s : st.sessions)
    if (s->sender == name) end_session(*s, false);
  // Waiting requests are dropped as well, without a Response, as nobody is left to receive it.
  // Their records in State::calls stay and get no "response".
  for (auto it = st.requests.begin(); it != st.requests.end();) {
    if (it->second->sender == name) {
      g_dbus_connection_unregister_object(st.bus, it->second->reg);
      it = st.requests.erase(it);
    } else {
      ++it;
    }
  }
  // Unique names are not used again by the bus, so the watch has done its work. Removing it here
  // keeps the map from growing with every client that comes and goes.
  if (auto w = st.watches.find(name); w != st.watches.end()) {
    g_bus_unwatch_name(w->second);
    st.watches.erase(w);
  }
}

void watch_sender(const std::string& sender) {
  // One watch per peer is enough, however many requests it makes. GLib also reports a name that is
  // already gone when the watch starts, so a caller that left right after its call is cleaned up
  // too.
  if (st.watches.count(sender)) return;
  st.watches[sender] = g_bus_watch_name_on_connection(st.bus, sender.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                      &on_sender_vanished, nullptr, nullptr);
}

void on_request_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface, const gchar* method,
                     GVariant*, GDBusMethodInvocation* inv, gpointer) {
  // Serves Close of requests and of sessions, the one method in kRequestXml. These calls are
  // recorded with the object's path as "handle", so a test can see what was closed.
  st.calls.push_back({{"interface", iface}, {"method", method}, {"sender", sender}, {"args", json::array()},
                      {"handle", path}});
  if (std::strcmp(iface, kRequest) == 0) {
    // Closed by its caller: no Response.
    if (auto it = st.requests.find(path); it != st.requests.end() && it->second->sender == sender) {
      // The text "closed" in place of a number marks the original call as ended by its caller.
      // Erasing the request also disarms an answer that is already scheduled, since finish_request
      // looks it up by path.
      if (it->second->epoch == st.epoch) st.calls[it->second->call]["response"] = "closed";
      g_dbus_connection_unregister_object(st.bus, it->second->reg);
      st.requests.erase(it);
    }
  } else {
    for (auto& s : st.sessions)
      if (!s->closed && s->path == path && s->sender == sender) end_session(*s, false);
  }
  // The reply is the same whether something was closed or not; a Close from another sender leaves
  // the object as it is.
  g_dbus_method_invocation_return_value(inv, nullptr);
}

GVariant* on_session_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                              gpointer) {
  // `version` is the only property of the interface, so the name need not be looked at.
  return g_variant_new_uint32(1);
}

// Request has no properties in kRequestXml and therefore needs no getter, unlike Session.
const GDBusInterfaceVTable kRequestVtable = {&on_request_call, nullptr, nullptr, {}};
const GDBusInterfaceVTable kSessionVtable = {&on_request_call, &on_session_property, nullptr, {}};

// `which` is the interface's position in kRequestXml. GLib returns 0 if the path already has this
// interface, so request() and create_session look for a live object with the same path before they
// come here. The id is needed later to unregister the object.
guint export_object(const std::string& path, int which) {
  GDBusInterfaceInfo* info = st.request_info->interfaces[which];
  return g_dbus_connection_register_object(st.bus, path.c_str(), info, which == 0 ? &kRequestVtable : &kSessionVtable,
                                           nullptr, nullptr, nullptr);
}

// Returns the first refusal that fits and removes it, so several for the same method are used up
// in the order they were set. After Refuse("Screenshot", "", 1) the next PickColor is cancelled
// too, and the one after it is answered normally. Calls rejected with a D-Bus error before they
// reach this point leave the list untouched.
std::optional<guint32> take_refusal(const char* iface, const char* method) {
  for (auto it = st.refusals.begin(); it != st.refusals.end(); ++it) {
    bool iface_ok = it->iface == iface || std::string("org.freedesktop.portal.") + it->iface == iface;
    if (iface_ok && (it->method.empty() || it->method == method)) {
      guint32 r = it->response;
      st.refusals.erase(it);
      return r;
    }
  }
  return std::nullopt;
}

// Starts a request: exports it, returns its handle to the caller and answers
// once the reply is out. `results` is built only when the request is granted
// and may refuse it itself (nullopt: response 2).
template <class Results>
void request(GDBusMethodInvocation* inv, const std::string& sender, GVariant* options, std::size_t call,
             Results&& results, bool interactive = false) {
  // `results` is called at most once and before this function returns, so the callers' lambdas may
  // capture locals by reference. They return a floating variant, which is taken over below.
  auto r = std::make_unique<Request>();
  r->path = handle_path("request", sender, options, "handle_token");
  r->sender = sender;
  r->iface = g_dbus_method_invocation_get_interface_name(inv);
  r->method = g_dbus_method_invocation_get_method_name(inv);
  r->call = call;
  r->epoch = st.epoch;
  // Two live requests cannot share an object path. The test comes before take_refusal and
  // `results`, so a rejected duplicate neither uses up a refusal nor changes a session.
  if (st.requests.count(r->path)) {
    g_dbus_method_invocation_return_dbus_error(inv, kAccessDenied, "A request with this handle is in progress");
    return;
  }
  st.calls[call]["handle"] = r->path;
  if (auto refused = take_refusal(r->iface.c_str(), r->method.c_str())) {
    // `waiting` stays false, so an interactive request that is refused gets its Response at once
    // and does not show up in Pending().
    r->response = *refused;
  } else if (std::optional<GVariant*> granted = results()) {
    r->results.reset(g_variant_ref_sink(*granted));
    r->waiting = interactive;
  } else {
    r->response = 2;
  }
  r->reg = export_object(r->path, 0);
  watch_sender(sender);
  // Both values are copied because `r` is moved into the map before they are used.
  std::string path = r->path;
  bool waiting = r->waiting;
  st.requests[path] = std::move(r);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", path.c_str()));
  if (!waiting) {
    // The answer is sent from the main loop, after the method reply has been queued on the same
    // connection, so the caller has its handle before the Response arrives. The source carries a
    // copy of the path and not the Request, which may be gone by then; the lambda owns and frees
    // that copy.
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
      std::unique_ptr<std::string> path(static_cast<std::string*>(p));
      finish_request(*path);
      return G_SOURCE_REMOVE;
    }, new std::string(path), nullptr);
  }
}

// Returns a floating value for the builder to take over. A test can switch the type to check that
// a client copes with both forms.
GVariant* session_handle_value(const std::string& path) {
  return st.handle_as_path ? g_variant_new_object_path(path.c_str()) : g_variant_new_string(path.c_str());
}

// CreateSession of either session interface.
void create_session(GDBusMethodInvocation* inv, const std::string& sender, GVariant* options, std::size_t call,
                    const char* iface) {
  request(inv, sender, options, call, [&]() -> std::optional<GVariant*> {
    // The session is made inside the results callback, so a refused CreateSession leaves none
    // behind. The same token may be used again once the earlier session is closed; while it is
    // open, the request ends with response 2.
    auto s = std::make_unique<Session>();
    s->path = handle_path("session", sender, options, "session_handle_token");
    for (auto& other : st.sessions)
      if (!other->closed && other->path == s->path) return std::nullopt;
    s->sender = sender;
    s->iface = iface;
    s->reg = export_object(s->path, 1);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "session_handle", session_handle_value(s->path));
    // From here on find_session can find it, although the client learns the handle only with the
    // Response.
    st.sessions.push_back(std::move(s));
    return g_variant_builder_end(&b);
  });
}

// Builds the a(sa{sv}) that clients get back from the stored JSON. Only the id and two properties
// are returned; others that came with the binding, such as preferred_trigger, are kept for
// Sessions() but not sent.
GVariant* shortcuts_variant(const json& list) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(sa{sv})"));
  for (auto& s : list) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(s.value("description", "").c_str()));
    g_variant_builder_add(&props, "{sv}", "trigger_description",
                          g_variant_new_string(s.value("trigger_description", "").c_str()));
    g_variant_builder_add(&b, "(s@a{sv})", s.value("id", "").c_str(), g_variant_builder_end(&props));
  }
  return g_variant_builder_end(&b);
}

// CreateSession (answered here: nullptr), or the caller's own open session
// of `iface` that the call's first argument names (none: answered with an
// error, nullptr).
Session* session_of_call(const std::string& sender, const char* method, GVariant* params, GDBusMethodInvocation* inv,
                         std::size_t call, const char* iface) {
  // A null result means in both cases that the invocation has been answered. The caller then has
  // to return without touching `inv`, which must not be answered twice.
  if (std::strcmp(method, "CreateSession") == 0) {
    GVariantRef options(g_variant_get_child_value(params, 0));
    create_session(inv, sender, options.get(), call, iface);
    return nullptr;
  }
  // The handle is borrowed from `params`, which outlives this call. Methods other than
  // CreateSession must have the session handle as their first argument for this to work, as they
  // do in kPortalXml.
  const char* handle = nullptr;
  g_variant_get_child(params, 0, "&o", &handle);
  Session* s = find_session(handle, sender, iface);
  if (!s) g_dbus_method_invocation_return_dbus_error(inv, kAccessDenied, "Invalid session");
  return s;
}

void on_global_shortcuts(const std::string& sender, const char* method, GVariant* params, GDBusMethodInvocation* inv,
                         std::size_t call) {
  Session* s = session_of_call(sender, method, params, inv, call, kGlobalShortcuts);
  if (!s) return;
  if (std::strcmp(method, "BindShortcuts") == 0) {
    GVariantRef list(g_variant_get_child_value(params, 1));
    GVariantRef options(g_variant_get_child_value(params, 3));
    // If a refusal applies, this body does not run and the earlier shortcuts stay bound.
    request(inv, sender, options.get(), call, [&]() -> std::optional<GVariant*> {
      json bound = json::array();
      gsize n = g_variant_n_children(list.get());
      for (gsize i = 0; i < n; ++i) {
        const char* id = nullptr;
        GVariantRef props;
        GVariant* raw = nullptr;
        // "&s" borrows the id, whereas "@a{sv}" returns a new reference, which `props` has to take
        // over to release it.
        g_variant_get_child(list.get(), i, "(&s@a{sv})", &id, &raw);
        props.reset(raw);
        json entry = to_json(props.get());
        // Set after the conversion, so the id from the tuple wins over a property that happens to
        // be called "id".
        entry["id"] = id;
        // What the desktop would show: the trigger it granted, here the one asked for.
        entry["trigger_description"] = entry.value("preferred_trigger", "");
        bound.push_back(entry);
      }
      // The whole list is replaced and not merged: binding "a" and then "b" leaves only "b", and
      // an empty list unbinds everything.
      s->shortcuts = bound;
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "shortcuts", shortcuts_variant(bound));
      return g_variant_builder_end(&b);
    });
  } else {  // ListShortcuts
    GVariantRef options(g_variant_get_child_value(params, 1));
    request(inv, sender, options.get(), call, [&]() -> std::optional<GVariant*> {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "shortcuts", shortcuts_variant(s->shortcuts));
      return g_variant_builder_end(&b);
    });
  }
}

void on_remote_desktop(const std::string& sender, const char* method, GVariant* params, GDBusMethodInvocation* inv,
                       std::size_t call) {
  // CreateSession, SelectDevices and Start go through request() and can be refused. The Notify
  // methods reply directly, with an empty result or an error, and use up no refusal.
  Session* s = session_of_call(sender, method, params, inv, call, kRemoteDesktop);
  if (!s) return;
  std::string path = s->path;
  if (std::strcmp(method, "SelectDevices") == 0) {
    GVariantRef options(g_variant_get_child_value(params, 1));
    // The choice of devices is fixed once the session has started.
    if (s->started) {
      g_dbus_method_invocation_return_dbus_error(inv, kAccessDenied, "Invalid state");
      return;
    }
    request(inv, sender, options.get(), call, [&]() -> std::optional<GVariant*> {
      // The default of 7 stays if "types" is missing or has another type. Unknown bits are cut
      // off: 9 becomes 9 & 7 = 1, the keyboard alone.
      guint32 types = kKeyboard | kPointer | kTouch;
      g_variant_lookup(options.get(), "types", "u", &types);
      s->devices = types & (kKeyboard | kPointer | kTouch);
      s->selected = true;
      return g_variant_new("a{sv}", nullptr);
    });
  } else if (std::strcmp(method, "Start") == 0) {
    GVariantRef options(g_variant_get_child_value(params, 2));
    if (s->started) {
      g_dbus_method_invocation_return_dbus_error(inv, kAccessDenied, "Invalid state");
      return;
    }
    request(inv, sender, options.get(), call, [&]() -> std::optional<GVariant*> {
      // Without a granted SelectDevices the session gets all three device types. With one,
      // `devices` is already set, even if to 0. A refused Start does not come here and leaves the
      // session ready for another attempt.
      if (!s->selected) s->devices = kKeyboard | kPointer | kTouch;
      s->started = true;
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "devices", g_variant_new_uint32(s->devices));
      return g_variant_builder_end(&b);
    });
  } else {
    bool keyboard = g_str_has_prefix(method, "NotifyKeyboard");
    // The method name decides which device bit is needed: NotifyKeyboard* the keyboard,
    // NotifyTouch* touch, and the remaining ones the pointer. A session that selected 1 may
    // therefore send keys, but gets an error for NotifyPointerMotion.
    std::uint32_t needs = keyboard ? kKeyboard : g_str_has_prefix(method, "NotifyTouch") ? kTouch : kPointer;
    if (!s->started || !(s->devices & needs)) {
      g_dbus_method_invocation_return_dbus_error(inv, kAccessDenied, "Session is not allowed to call this method");
      return;
    }
    // Accepted keys are listed for Keys(). Pointer and touch events leave their trace in Calls()
    // alone, and so does a rejected key.
    if (keyboard) {
      gint32 value = 0;
      guint32 state = 0;
      // The first two arguments are the session handle and the options, so the value is child 2
      // and the state child 3.
      g_variant_get_child(params, 2, "i", &value);
      g_variant_get_child(params, 3, "u", &state);
      st.keys.push_back({{"session", path},
                         {"kind", std::strcmp(method, "NotifyKeyboardKeysym") == 0 ? "keysym" : "keycode"},
                         {"value", value},
                         {"state", state}});
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
}

std::optional<std::string> write_picture() {
  auto png = encode_png(st.picture);
  if (!png) return std::nullopt;
  // The result is not looked at, because a missing folder makes the write below fail. Mode 0700
  // keeps a newly made folder to the user.
  g_mkdir_with_parents(st.pictures_dir.c_str(), 0700);
  // The number grows with every attempt, so a URI handed out earlier still leads to its own
  // picture after SetPicture or Reset(). A new process begins at 1 again and replaces the files it
  // finds.
  std::string file = st.pictures_dir + "/Screenshot-" + std::to_string(++st.shots) + ".png";
  GErrorOut err;
  if (!g_file_set_contents(file.c_str(), png->data(), static_cast<gssize>(png->size()), &err)) return std::nullopt;
  // GLib makes URIs from absolute file names only, so with a relative --pictures folder this is
  // null and the request is not granted.
  GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  if (!uri) return std::nullopt;
  return std::string(uri.get());
}

void on_screenshot(const std::string& sender, const char* method, GVariant* params, GDBusMethodInvocation* inv,
                   std::size_t call) {
  GVariantRef options(g_variant_get_child_value(params, 1));
  // Has to be a gboolean and not a bool, since GLib stores a full int through the pointer. It
  // stays FALSE if the option is absent.
  gboolean interactive = FALSE;
  g_variant_lookup(options.get(), "interactive", "b", &interactive);
  if (std::strcmp(method, "Screenshot") == 0) {
    request(inv, sender, options.get(), call, [&]() -> std::optional<GVariant*> {
      // The file is written when the request is made, also for an interactive one. A SetPicture
      // between the request and its Answer() does not change what the caller gets.
      auto uri = write_picture();
      if (!uri) return std::nullopt;
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "uri", g_variant_new_string(uri->c_str()));
      return g_variant_builder_end(&b);
    }, interactive);
  } else {  // PickColor: always the user's pick
    request(inv, sender, options.get(), call, [&]() -> std::optional<GVariant*> {
      // The pick is the background colour, not the marker. Each channel is scaled to 0..1:
      // 0x3366cc has 51, 102 and 204 and gives (0.2, 0.4, 0.8).
      std::uint32_t c = st.picture.rgb;
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "color",
                            g_variant_new("(ddd)", ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
                                          (c & 0xff) / 255.0));
      return g_variant_builder_end(&b);
    }, true);
  }
}

// What the descriptor at `index` of the call's file list names.
std::optional<std::string> passed_file(GDBusMethodInvocation* inv, gint32 index) {
  // A handle argument is an index into the descriptors that came with the message. It is checked
  // first, because the sender chooses it freely and a message may carry no descriptors at all.
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(inv));
  if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds)) return std::nullopt;
  // This returns a duplicate that belongs to us, so it is closed below on success and failure
  // alike. The name has to be read before that, as the link in /proc exists only while the
  // descriptor is open.
  int fd = g_unix_fd_list_get(fds, index, nullptr);
  if (fd < 0) return std::nullopt;
  GCharPtr link(g_file_read_link(("/proc/self/fd/" + std::to_string(fd)).c_str(), nullptr));
  ::close(fd);
  if (!link) return std::nullopt;
  return std::string(link.get());
}

void on_open_uri(const std::string& sender, const char* method, GVariant* params, GDBusMethodInvocation* inv,
                 std::size_t call) {
  // Answered directly, without a request object, so Refuse() has no effect on it. Every scheme
  // counts as supported.
  if (std::strcmp(method, "SchemeSupported") == 0) {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", TRUE));
    return;
  }
  GVariantRef options(g_variant_get_child_value(params, 2));
  if (std::strcmp(method, "OpenURI") == 0) {
    const char* uri = nullptr;
    g_variant_get_child(params, 1, "&s", &uri);
    // Rejected with an error before a request exists: the call gets no handle and no Response, and
    // a refusal set for OpenURI stays for the next call.
    if (g_str_has_prefix(uri, "file:")) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.InvalidArgument",
                                                 "file URIs are not supported");
      return;
    }
  } else {
    gint32 index = -1;
    g_variant_get_child(params, 1, "h", &index);
    auto path = passed_file(inv, index);
    if (!path) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.InvalidArgument",
                                                 "Bad file descriptor");
      return;
    }
    // Stored before the request begins, so the path is on record even if the request is then
    // refused.
    st.calls[call]["path"] = *path;
  }
  // Nothing is opened; being granted just means response 0 with empty results.
  request(inv, sender, options.get(), call,
          []() -> std::optional<GVariant*> { return g_variant_new("a{sv}", nullptr); });
}

// Makes a new floating value on each call, for whatever container or reply takes it over.
GVariant* color_scheme_value() { return g_variant_new_uint32(st.color_scheme); }

// An empty list asks for everything, and so does an empty pattern. Otherwise a pattern fits if it
// equals the namespace or ends in '*' and the rest is a prefix: of "org.freedesktop.*" the first
// 16 characters are compared, which fits "org.freedesktop.appearance".
bool namespace_wanted(GVariant* patterns, const char* ns) {
  gsize n = g_variant_n_children(patterns);
  if (n == 0) return true;
  for (gsize i = 0; i < n; ++i) {
    const char* p = nullptr;
    g_variant_get_child(patterns, i, "&s", &p);
    std::string pat = p;
    if (pat.empty() || pat == ns) return true;
    if (pat.back() == '*' && std::string(ns).compare(0, pat.size() - 1, pat, 0, pat.size() - 1) == 0) return true;
  }
  return false;
}

// Settings calls are answered straight away, with no request object and no part in Refuse().
void on_settings(const char* method, GVariant* params, GDBusMethodInvocation* inv) {
  if (std::strcmp(method, "ReadAll") == 0) {
    GVariantRef patterns(g_variant_get_child_value(params, 0));
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    if (namespace_wanted(patterns.get(), "org.freedesktop.appearance")) {
      GVariantBuilder ns;
      g_variant_builder_init(&ns, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&ns, "{sv}", "color-scheme", color_scheme_value());
      // Passing the builder's address closes the inner dictionary and adds it; `ns` must not be
      // used after that. The same goes for `all` in the reply below. If the namespace was not
      // asked for, the reply is an empty dictionary.
      g_variant_builder_add(&all, "{sa{sv}}", "org.freedesktop.appearance", &ns);
    }
    g_dbus_method_invocation_return_value(inv, g_variant_new("(a{sa{sv}})", &all));
    return;
  }
  const char *ns = nullptr, *key = nullptr;
  g_variant_get(params, "(&s&s)", &ns, &key);
  if (std::strcmp(ns, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  // Version 1's Read wraps the value in one more variant.
  g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_variant(color_scheme_value())));
}

void on_portal_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar* iface, const gchar* method,
                    GVariant* params, GDBusMethodInvocation* inv, gpointer) {
  // The size before the append is the new entry's index. The entry has to exist before the handler
  // runs, because request() adds "handle" and on_open_uri adds "path" to it. Calls that end in an
  // error are recorded as well.
  std::size_t call = st.calls.size();
  st.calls.push_back({{"interface", iface}, {"method", method}, {"sender", sender}, {"args", to_json(params)}});
  if (std::strcmp(iface, kGlobalShortcuts) == 0) {
    on_global_shortcuts(sender, method, params, inv, call);
  } else if (std::strcmp(iface, kRemoteDesktop) == 0) {
    on_remote_desktop(sender, method, params, inv, call);
  } else if (std::strcmp(iface, kScreenshot) == 0) {
    on_screenshot(sender, method, params, inv, call);
  } else if (std::strcmp(iface, kOpenURI) == 0) {
    on_open_uri(sender, method, params, inv, call);
  } else {
    on_settings(method, params, inv);
  }
}

GVariant* on_portal_property(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* name,
                             GError**, gpointer) {
  // AvailableDeviceTypes exists on RemoteDesktop alone, and the other property in kPortalXml is
  // `version`. That is 2 for Screenshot, 4 for OpenURI and 1 for the rest.
  if (std::strcmp(name, "AvailableDeviceTypes") == 0) return g_variant_new_uint32(kKeyboard | kPointer | kTouch);
  const guint32 version = std::strcmp(iface, kScreenshot) == 0 ? 2 : std::strcmp(iface, kOpenURI) == 0 ? 4 : 1;
  return g_variant_new_uint32(version);
}

const GDBusInterfaceVTable kPortalVtable = {&on_portal_call, &on_portal_property, nullptr, {}};

// --- the tests' control interface ------------------------------------------------

guint32 emit_shortcut(const char* member, const char* id) {
  guint32 reached = 0;
  for (auto& s : st.sessions) {
    if (s->closed || s->iface != kGlobalShortcuts) continue;
    for (auto& b : s->shortcuts) {
      if (b.value("id", "") != id) continue;
      // The signal comes from the portal's own object and names the session in its first argument,
      // so clients of several sessions can tell them apart. It is sent to the session's owner
      // only.
      emit(s->sender, kPortalPath, kGlobalShortcuts, member,
           g_variant_new("(ost@a{sv})", s->path.c_str(), id, static_cast<guint64>(g_get_real_time()),
                         g_variant_new("a{sv}", nullptr)));
      ++reached;
      break;
    }
  }
  return reached;
}

// The null destination makes this a broadcast. It is sent even if the scheme is the same as
// before; Reset() makes its own comparison to avoid that.
void set_color_scheme(std::uint32_t scheme) {
  st.color_scheme = scheme;
  g_dbus_connection_emit_signal(st.bus, nullptr, kPortalPath, kSettings, "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              color_scheme_value()),
                                nullptr);
}

// Declared early because on_control_call schedules it, while its definition needs serve_on and so
// the control interface's vtable.
gboolean restart(gpointer);

void on_control_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                     GDBusMethodInvocation* inv, gpointer) {
  // Each branch must answer the invocation exactly once, through `text`, `done` or a reply of its
  // own; otherwise the test would wait until its call times out.
  auto text = [&](const json& j) { g_dbus_method_invocation_return_value(inv, g_variant_new("(s)", j.dump().c_str())); };
  auto done = [&] { g_dbus_method_invocation_return_value(inv, nullptr); };
  if (std::strcmp(method, "Reset") == 0) {
    st.calls = json::array();
    // Requests under way survive a Reset(), but their indices refer to the list just dropped. The
    // new epoch stops them from writing into the new one.
    ++st.epoch;
    st.keys = json::array();
    st.refusals.clear();
    st.picture = st.default_picture;
    st.handle_as_path = false;
    // Clients that follow the setting are told about the change back, and no signal is sent if
    // there was none.
    if (st.color_scheme != 0) set_color_scheme(0);
    // Open sessions stay because their clients still use them. Closed ones were kept for
    // Sessions() and are already unregistered, so they can simply be dropped.
    st.sessions.erase(std::remove_if(st.sessions.begin(), st.sessions.end(), [](auto& s) { return s->closed; }),
                      st.sessions.end());
    done();
  } else if (std::strcmp(method, "Calls") == 0) {
    text(st.calls);
  } else if (std::strcmp(method, "Keys") == 0) {
    text(st.keys);
  } else if (std::strcmp(method, "Sessions") == 0) {
    json out = json::array();
    for (auto& s : st.sessions)
      out.push_back({{"handle", s->path}, {"interface", s->iface}, {"sender", s->sender}, {"started", s->started},
                     {"devices", s->devices}, {"shortcuts", s->shortcuts}, {"closed", s->closed}});
    text(out);
  } else if (std::strcmp(method, "Pending") == 0) {
    json out = json::array();
    for (auto& [path, r] : st.requests)
      if (r->waiting) out.push_back(path);
    text(out);
  } else if (std::strcmp(method, "Answer") == 0) {
    const char* handle = nullptr;
    guint32 response = 0;
    g_variant_get(params, "(&ou)", &handle, &response);
    auto it = st.requests.find(handle);
    // Requests that are not waiting have an answer scheduled already, so they are refused here
    // just like unknown handles.
    if (it == st.requests.end() || !it->second->waiting) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.InvalidArgs", "No such request");
      return;
    }
    it->second->response = response;
    // The Response is queued before the reply to Answer(), so the test continues only after the
    // signal is on its way.
    finish_request(handle);
    done();
  } else if (std::strcmp(method, "Refuse") == 0) {
    const char *iface = nullptr, *m = nullptr;
    guint32 response = 0;
    g_variant_get(params, "(&s&su)", &iface, &m, &response);
    st.refusals.push_back({iface, m, response});
    done();
  } else if (std::strcmp(method, "Activate") == 0 || std::strcmp(method, "Deactivate") == 0) {
    const char* id = nullptr;
    g_variant_get(params, "(&s)", &id);
    guint32 n = emit_shortcut(method[0] == 'A' ? "Activated" : "Deactivated", id);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", n));
  } else if (std::strcmp(method, "CloseSession") == 0) {
    const char* handle = nullptr;
    g_variant_get(params, "(&o)", &handle);
    // Closed sessions with the same path may still be listed; end_session passes over them. A
    // handle that fits nothing changes nothing, and the call still succeeds.
    for (auto& s : st.sessions)
      if (s->path == handle) end_session(*s, true);
    done();
  } else if (std::strcmp(method, "SetPicture") == 0) {
    Picture p;
    g_variant_get(params, "(uuuuuu)", &p.width, &p.height, &p.rgb, &p.marker_x, &p.marker_y, &p.marker_rgb);
    // The same limits as for --size. They bound the memory encode_png needs and rule out a picture
    // without pixels, which PNG does not allow.
    if (p.width == 0 || p.height == 0 || p.width > 8192 || p.height > 8192) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.InvalidArgs", "Bad size");
      return;
    }
    st.picture = p;
    done();
  } else if (std::strcmp(method, "SetColorScheme") == 0) {
    guint32 scheme = 0;
    g_variant_get(params, "(u)", &scheme);
    set_color_scheme(scheme);
    done();
  } else if (std::strcmp(method, "SetSessionHandleType") == 0) {
    const char* type = nullptr;
    g_variant_get(params, "(&s)", &type);
    // Any text other than "o" selects the string form.
    st.handle_as_path = std::strcmp(type, "o") == 0;
    done();
  } else if (std::strcmp(method, "Restart") == 0) {
    // The reply has to be sent before the connection it belongs to is closed, so the restart
    // itself runs later from the main loop. Idle sources have a lower priority than the scheduled
    // answers in request(), so answers that are already due are sent first.
    done();
    g_idle_add(&restart, nullptr);
  }
}

const GDBusInterfaceVTable kControlVtable = {&on_control_call, nullptr, nullptr, {}};

void on_name(GDBusConnection*, const gchar*, gpointer) {
  // "ready" is printed for the first start only; whoever started the process waits for it once.
  if (st.restarts > 0) return;
  std::printf("ready\n");
  // Without the flush the line could stay in the buffer, since stdout is fully buffered when it is
  // a pipe.
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
  // At the first start this is called if someone else owns the name, because the name is requested
  // without queueing.
  if (st.restarts > 0) return;  // the old connection of a restart
  std::fprintf(stderr, "velmor-test-portal: cannot own %s\n", name);
  g_main_loop_quit(st.loop);
}

gboolean on_quit(gpointer) {
  g_main_loop_quit(st.loop);
  // Keeps the signal source installed, so a second signal during the shutdown is handled in the
  // same way and does not kill the process.
  return G_SOURCE_CONTINUE;
}

// Used for the first connection and again after a restart. The objects are registered before the
// name is requested, so a client that sees the name appear can call them at once. From the first
// line on, signals and registrations elsewhere use the new connection.
void serve_on(GDBusConnection* bus) {
  st.bus = bus;
  for (int i = 0; st.portal_info->interfaces[i]; ++i)
    g_dbus_connection_register_object(st.bus, kPortalPath, st.portal_info->interfaces[i], &kPortalVtable, nullptr,
                                      nullptr, nullptr);
  g_dbus_connection_register_object(st.bus, kControlPath, st.control_info->interfaces[0], &kControlVtable, nullptr,
                                    nullptr, nullptr);
  // After a restart the name may still be the old connection's for a
  // moment: the new one waits in the queue for it.
  g_bus_own_name_on_connection(st.bus, kBusName,
                               st.restarts == 0 ? G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE : G_BUS_NAME_OWNER_FLAGS_NONE,
                               &on_name, &on_name_lost, nullptr, nullptr);
}

gboolean restart(gpointer) {
  // Closing a connection makes GLib report its watched names as vanished, so the watches go first.
  // on_sender_vanished would otherwise run for peers that belong to the old connection.
  for (auto& [sender, watch] : st.watches) g_bus_unwatch_name(watch);
  st.watches.clear();
  // Dropped without Response or Closed, as a portal that went away would do. Answers still
  // scheduled find no request in finish_request. The objects need no unregistering, because they
  // go with the connection.
  st.requests.clear();
  st.sessions.clear();
  ++st.restarts;  // before the old connection's name is lost
  GDBusConnection* old = st.bus;
  // Sends what is still queued, including the reply to Restart() itself, which the close could
  // otherwise lose.
  g_dbus_connection_flush_sync(old, nullptr, nullptr);
  g_dbus_connection_close_sync(old, nullptr, nullptr);
  g_object_unref(old);
  GErrorOut err;
  // A private connection is opened, which gets its own unique name. The message bus flag makes
  // GLib say Hello to the bus, which assigns that name; without it the peer could neither own a
  // name nor be called.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!bus) {
    std::fprintf(stderr, "velmor-test-portal: cannot reconnect: %s\n", err.message());
    // Without a bus the process cannot serve anything, so it ends instead of leaving the tests
    // waiting.
    g_main_loop_quit(st.loop);
    return G_SOURCE_REMOVE;
  }
  serve_on(bus);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that comes last without its value fails this test and the next one and is reported
    // as an unknown argument. Bad arguments end with status 2, a missing session bus with 1.
    if (a == "--pictures" && i + 1 < argc) {
      st.pictures_dir = argv[++i];
    } else if (a == "--size" && i + 1 < argc) {
      unsigned w = 0, h = 0;
      if (std::sscanf(argv[++i], "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192) {
        std::fprintf(stderr, "velmor-test-portal: bad size %s\n", argv[i]);
        return 2;
      }
      // Only the default is set here. It is copied to the current picture after the loop, and
      // Reset() returns to it, so --size 1920x1080 also holds after a Reset().
      st.default_picture.width = w;
      st.default_picture.height = h;
    } else {
      std::fprintf(stderr, "velmor-test-portal: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (st.pictures_dir.empty()) st.pictures_dir = std::string(g_get_user_runtime_dir()) + "/velmor-test-portal";
  st.picture = st.default_picture;

  st.loop = g_main_loop_new(nullptr, FALSE);
  GErrorOut err;
  st.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!st.bus) {
    std::fprintf(stderr, "velmor-test-portal: no session bus: %s\n", err.message());
    return 1;
  }
  // Parsed before serve_on, which registers the interfaces from them. They have to live as long as
  // the loop runs: export_object reads request_info for every new object, and a restart registers
  // the other two again.
  st.portal_info = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
  st.request_info = g_dbus_node_info_new_for_xml(kRequestXml, nullptr);
  st.control_info = g_dbus_node_info_new_for_xml(kControlXml, nullptr);
  GDBusConnection* bus = st.bus;
  serve_on(bus);
  // GLib runs these callbacks from the main loop and not in the signal handler itself, so on_quit
  // may call GLib functions freely.
  g_unix_signal_add(SIGTERM, &on_quit, nullptr);
  g_unix_signal_add(SIGINT, &on_quit, nullptr);
  g_main_loop_run(st.loop);
  g_dbus_node_info_unref(st.control_info);
  return 0;
}
