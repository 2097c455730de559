// The Wayland test session's desktop portal, spoken to as a portal client
// does (request handles, Response signals, sessions), so the launcher's
// Wayland tests can trust what it records and answers.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "portal_util.h"

namespace {

using nlohmann::json;
using velmor::GErrorOut;
using velmor::GRef;
using velmor::GVariantRef;

// Requests and plain calls go to this one object; path() builds request and session handles
// beneath it.
constexpr const char* kDesktop = "/org/freedesktop/portal/desktop";

// The result is a JSON string holding GLib's text form, not a parsed structure, so a test can
// compare a whole reply with one literal. FALSE drops the outer type annotations, but a value
// inside a variant keeps its own: a boxed 1 prints as `<uint32 1>`. `v` must not be null.
json to_json(GVariant* v) {
  velmor::GCharPtr printed(g_variant_print(v, FALSE));
  return std::string(printed.get());
}

// A portal client on a connection of its own (its own unique name).
class Client {
 public:
  // Opens a private connection instead of GLib's shared one, so the bus sees each Client as a
  // separate caller and destroying it ends that caller. Throws when no connection can be made.
  Client() {
    GErrorOut err;
    velmor::GCharPtr addr(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err));
    // The message bus flag makes GLib register with the bus, which assigns the unique name read
    // below.
    bus_.reset(g_dbus_connection_new_for_address_sync(
        addr.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err));
    if (!bus_) throw std::runtime_error(err.message());
    std::string name = g_dbus_connection_get_unique_name(bus_.get());
    // Portal handles carry the caller's unique name without its colon and with dots as
    // underscores: ":1.42" becomes "1_42".
    sender_ = name.substr(1);
    for (char& c : sender_)
      if (c == '.') c = '_';
    // Subscribed before the first request, so a Response that arrives together with the call's
    // reply is still queued. The null filters let through every signal from the portal, and
    // on_signal sorts them by member. `this` is the callback's data, so the object must stay at
    // its address while subscribed.
    sub_ = g_dbus_connection_signal_subscribe(bus_.get(), "org.freedesktop.portal.Desktop", nullptr, nullptr, nullptr,
                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, this, nullptr);
  }
  ~Client() {
    // Has to run while bus_ still holds the connection, and it stops signals from reaching a
    // destroyed Client.
    if (bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), sub_);
  }

  GDBusConnection* connection() const { return bus_.get(); }

  // Predicts the handle the portal should return: for sender 1_42, path("request", "shot1") is
  // /org/freedesktop/portal/desktop/request/1_42/shot1.
  std::string path(const char* kind, const std::string& token) const {
    return std::string(kDesktop) + "/" + kind + "/" + sender_ + "/" + token;
  }

  // A plain call; the error's text when it fails.
  std::pair<GVariantRef, std::string> call(const char* iface, const char* method, GVariant* args) {
    GErrorOut err;
    // Takes over `args` when that is a floating variant, as g_variant_new returns it, so callers
    // don't free it. With NO_AUTO_START an absent portal gives an error instead of making the bus
    // launch one.
    GVariantRef r(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.portal.Desktop", kDesktop, iface, method,
                                              args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &err));
    // An empty text means success, which lets tests compare the second member with "".
    return {std::move(r), err ? err.message() : ""};
  }

  // 99 differs from the codes 0, 1 and 2 that the tests expect, so a missing Response can't pass
  // for an answer.
  struct Response {
    std::string handle;  // what the call returned
    guint32 code = 99;
    GVariantRef results;
  };

  // A request method whose options carry handle_token TOKEN; waits for its
  // Response (none: code 99).
  Response request(const char* iface, const char* method, GVariant* args, const std::string& token,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    Response out;
    // The reply only names the request; the outcome comes later as a Response signal on that
    // handle. A failed call is reported as a test failure and returns at once, with code 99 and an
    // empty handle.
    auto [reply, err] = call(iface, method, args);
    if (!reply) {
      ADD_FAILURE() << method << ": " << err;
      return out;
    }
    const char* handle = nullptr;
    // "&o" lends a pointer into `reply`, so the text is copied into out.handle while `reply` is
    // alive.
    g_variant_get(reply.get(), "(&o)", &handle);
    out.handle = handle;
    EXPECT_EQ(out.handle, path("request", token));
    // Signals are dispatched only when the main context runs, so each poll has to pump before it
    // looks; without that, responses_ would stay empty until the timeout.
    e2e::eventually([&] {
      pump();
      return responses_.count(out.handle) > 0;
    }, timeout);
    if (auto it = responses_.find(out.handle); it != responses_.end()) {
      out.code = it->second.first;
      // Moved out and erased, so a later request with the same token can't pick up this old
      // Response.
      out.results = std::move(it->second.second);
      responses_.erase(it);
    }
    return out;
  }

  // Runs the events that are ready and returns without waiting for more. It works on the default
  // main context, not on one client, hence static.
  static void pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  std::vector<std::string> activated;  // "Activated SESSION ID" ...
  std::vector<std::string> closed;     // sessions whose Closed came
  std::vector<std::string> settings;   // SettingChanged arguments, printed

 private:
  // Runs inside pump(), on the thread that iterates the main context. Signals with other member
  // names are ignored.
  static void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* member,
                        GVariant* params, gpointer self) {
    auto* c = static_cast<Client*>(self);
    if (std::string_view(member) == "Response") {
      guint32 code = 0;
      GVariant* results = nullptr;
      // "@a{sv}" hands out a new reference to the dictionary, which the GVariantRef below then
      // owns and releases.
      g_variant_get(params, "(u@a{sv})", &code, &results);
      c->responses_[path] = {code, GVariantRef(results)};
    } else if (std::string_view(member) == "Activated" || std::string_view(member) == "Deactivated") {
      // Both kinds go into one list in order of arrival, so a test can check that the press came
      // before the release. The pointers are borrowed from `params` and copied into the string;
      // any further arguments are not read.
      const char *session = nullptr, *id = nullptr;
      g_variant_get_child(params, 0, "&o", &session);
      g_variant_get_child(params, 1, "&s", &id);
      c->activated.push_back(std::string(member) + " " + session + " " + id);
    } else if (std::string_view(member) == "Closed") {
      c->closed.push_back(path);
    } else if (std::string_view(member) == "SettingChanged") {
      c->settings.push_back(to_json(params).get<std::string>());
    }
  }

  GRef<GDBusConnection> bus_;
  guint sub_ = 0;
  std::string sender_;
  // Keyed by request handle: on_signal fills it and request() takes entries out. A Response to a
  // request made through call() stays here, since nothing collects it.
  std::map<std::string, std::pair<guint32, GVariantRef>> responses_;
};

// Returns a floating variant, which the g_variant_new tuple around it takes over. The
// "interactive" key is left out entirely unless asked for.
GVariant* options(const std::string& token, bool interactive = false) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (interactive) g_variant_builder_add(&b, "{sv}", "interactive", g_variant_new_boolean(TRUE));
  return g_variant_builder_end(&b);
}

// Two tokens because CreateSession yields two objects: handle_token names the request,
// session_handle_token the session that outlives it.
GVariant* session_options(const std::string& token, const std::string& session_token) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&b, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
  return g_variant_builder_end(&b);
}

// Gives "" for null results, a missing key or a value that is not a string, so callers can assert
// on the text without checking first. The borrowed pointer is copied on return.
std::string lookup_string(GVariant* results, const char* key) {
  const char* s = nullptr;
  if (!results || !g_variant_lookup(results, key, "&s", &s)) return "";
  return s;
}

class WaylandPortal : public ::testing::Test {
 protected:
  // Skipping here also skips the test body, so tests may use portal_ without checking it; it is an
  // optional so that nothing is constructed outside the Wayland session.
  void SetUp() override {
    if (!e2e::wayland_session()) GTEST_SKIP() << "needs the Wayland test session (VELMOR_SESSION_WAYLAND)";
    portal_.emplace();
  }
  // Opens a session of `iface` and returns its handle.
  std::string open_session(Client& c, const char* iface, const std::string& token) {
    // The prefix keeps the request's token apart from the session's: for "hk" the request is "chk"
    // and the session "hk".
    auto r = c.request(iface, "CreateSession", g_variant_new("(@a{sv})", session_options("c" + token, token)),
                       "c" + token);
    EXPECT_EQ(r.code, 0u);
    std::string handle = lookup_string(r.results.get(), "session_handle");
    EXPECT_EQ(handle, c.path("session", token));
    return handle;
  }
  std::optional<e2e::Portal> portal_;
};

TEST_F(WaylandPortal, ScreenshotWritesThePictureAndHonoursInteractiveAndRefusals) {
  // The marker differs in colour from the rest, so the two pixels read back below show that
  // position and channel order survive: 0x3366cc is 51,102,204 at 0,0 and 0xff0000 is 255,0,0 at
  // 5,6.
  portal_->set_picture({.width = 64, .height = 32, .rgb = 0x3366cc, .marker_x = 5, .marker_y = 6,
                        .marker_rgb = 0xff0000});
  Client c;
  const char* iface = "org.freedesktop.portal.Screenshot";
  auto r = c.request(iface, "Screenshot", g_variant_new("(s@a{sv})", "", options("shot1")), "shot1");
  ASSERT_EQ(r.code, 0u);
  std::string uri = lookup_string(r.results.get(), "uri");
  // The portal answers with a URI; the conversion gives null if it is not a valid file URI.
  velmor::GCharPtr file(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  ASSERT_TRUE(file) << uri;
  EXPECT_EQ(e2e::sh(std::string("convert '") + file.get() + "' -format '%m %w %h %[pixel:p{5,6}] %[pixel:p{0,0}]' info:"),
            "PNG 64 32 srgb(255,0,0) srgb(51,102,204)");
  auto rec = portal_->wait_call("Screenshot", "Screenshot");
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["args"][1]["handle_token"], "shot1");
  EXPECT_EQ((*rec)["response"], 0);

  // Interactive: nothing until the user answers.
  auto [reply, err] = c.call(iface, "Screenshot", g_variant_new("(s@a{sv})", "", options("shot2", true)));
  ASSERT_TRUE(reply) << err;
  // shot2 was sent with call() because request() would sit waiting for a Response that can't come
  // before answer() below.
  auto pending = portal_->wait_pending();
  ASSERT_EQ(pending, c.path("request", "shot2"));
  portal_->answer(*pending, 1);
  EXPECT_TRUE(portal_->pending().empty());

  // Closed by its caller while the user decides: no Response, and the record says so.
  auto [again, err2] = c.call(iface, "Screenshot", g_variant_new("(s@a{sv})", "", options("shot5", true)));
  ASSERT_TRUE(again) << err2;
  ASSERT_EQ(portal_->wait_pending(), c.path("request", "shot5"));
  GErrorOut close_err;
  // Close belongs to the request object, so it is sent to that handle; call() can't be used, as it
  // addresses kDesktop.
  GVariantRef closed(g_dbus_connection_call_sync(c.connection(), "org.freedesktop.portal.Desktop",
                                                 c.path("request", "shot5").c_str(), "org.freedesktop.portal.Request",
                                                 "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                 &close_err));
  ASSERT_TRUE(closed) << close_err.message();
  EXPECT_TRUE(portal_->pending().empty());
  // The record holds the word "closed" where an answered request has its numeric code.
  EXPECT_EQ(portal_->calls("Screenshot", "Screenshot").back()["response"], "closed");

  portal_->refuse("Screenshot", "", 2);
  EXPECT_EQ(c.request(iface, "Screenshot", g_variant_new("(s@a{sv})", "", options("shot3")), "shot3").code, 2u);
  EXPECT_EQ(c.request(iface, "Screenshot", g_variant_new("(s@a{sv})", "", options("shot4")), "shot4").code, 0u)
      << "a refusal holds for one request";
}

TEST_F(WaylandPortal, GlobalShortcutsBindListActivateAndClose) {
  Client c;
  const char* iface = "org.freedesktop.portal.GlobalShortcuts";
  std::string session = open_session(c, iface, "hk");
  ASSERT_FALSE(session.empty());

  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string("Open"));
  g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string("CTRL+ALT+o"));
  g_variant_builder_add(&list, "(s@a{sv})", "open", g_variant_builder_end(&props));
  // `bind` passes the list twice, and g_variant_new would consume a floating value on first use.
  // Sinking it gives this test a reference of its own, released at the end.
  GVariant* shortcuts = g_variant_ref_sink(g_variant_builder_end(&list));
  auto bind = [&](const std::string& token) {
    return c.request(iface, "BindShortcuts",
                     g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), shortcuts, "", options(token)), token);
  };

  portal_->refuse("GlobalShortcuts", "BindShortcuts", 1);
  EXPECT_EQ(bind("b1").code, 1u);
  EXPECT_EQ(portal_->activate("open"), 0u) << "a refused bind binds nothing";

  auto r = bind("b2");
  ASSERT_EQ(r.code, 0u);
  // The preferred trigger comes back as trigger_description, and the listing below must match this
  // reply exactly.
  EXPECT_EQ(to_json(r.results.get()),
            "{'shortcuts': <[('open', {'description': <'Open'>, 'trigger_description': <'CTRL+ALT+o'>})]>}");
  EXPECT_TRUE(portal_->wait_bound("open"));
  auto listed = c.request(iface, "ListShortcuts", g_variant_new("(o@a{sv})", session.c_str(), options("l1")), "l1");
  EXPECT_EQ(to_json(listed.results.get()), to_json(r.results.get()));

  EXPECT_EQ(portal_->activate("open"), 1u);
  EXPECT_EQ(portal_->deactivate("open"), 1u);
  // Waits for both signals before comparing, so the check covers their order as well as their
  // content.
  EXPECT_TRUE(e2e::eventually([&] {
    Client::pump();
    return c.activated.size() == 2;
  }));
  EXPECT_EQ(c.activated, (std::vector<std::string>{"Activated " + session + " open", "Deactivated " + session + " open"}));

  // Closed by the desktop: Closed, and no more activations.
  portal_->close_session(session);
  EXPECT_TRUE(e2e::eventually([&] {
    Client::pump();
    return !c.closed.empty();
  }));
  EXPECT_EQ(c.closed, std::vector<std::string>{session});
  EXPECT_EQ(portal_->activate("open"), 0u);
  g_variant_unref(shortcuts);
}

TEST_F(WaylandPortal, RemoteDesktopRecordsKeysOfStartedKeyboardSessionsOnly) {
  Client c;
  const char* iface = "org.freedesktop.portal.RemoteDesktop";
  std::string session = open_session(c, iface, "rd");
  // Returns the error text, so "" means the portal accepted the key. The null in
  // g_variant_new("a{sv}", nullptr) builds an empty dictionary.
  auto key = [&](const char* method, int value, unsigned state) {
    return c.call(iface, method, g_variant_new("(o@a{sv}iu)", session.c_str(), g_variant_new("a{sv}", nullptr), value,
                                              state)).second;
  };
  EXPECT_NE(key("NotifyKeyboardKeysym", 0x61, 1), "") << "not started yet";

  GVariantBuilder sel;
  g_variant_builder_init(&sel, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&sel, "{sv}", "handle_token", g_variant_new_string("sel"));
  // With types 1, Start reports devices 1, key notifications are accepted and pointer motion is
  // refused.
  g_variant_builder_add(&sel, "{sv}", "types", g_variant_new_uint32(1));
  EXPECT_EQ(c.request(iface, "SelectDevices", g_variant_new("(o@a{sv})", session.c_str(), g_variant_builder_end(&sel)),
                      "sel").code, 0u);
  auto started = c.request(iface, "Start", g_variant_new("(os@a{sv})", session.c_str(), "", options("go")), "go");
  ASSERT_EQ(started.code, 0u);
  guint32 devices = 0;
  EXPECT_TRUE(g_variant_lookup(started.results.get(), "devices", "u", &devices));
  EXPECT_EQ(devices, 1u);

  EXPECT_EQ(key("NotifyKeyboardKeysym", 0x61, 1), "");
  EXPECT_EQ(key("NotifyKeyboardKeysym", 0x61, 0), "");
  EXPECT_EQ(key("NotifyKeyboardKeycode", 38, 1), "");
  auto [moved, err] = c.call(iface, "NotifyPointerMotion",
                             g_variant_new("(o@a{sv}dd)", session.c_str(), g_variant_new("a{sv}", nullptr), 1.0, 1.0));
  EXPECT_FALSE(moved) << "no pointer was selected";

  // The three accepted keys in order; neither the key sent before Start nor the pointer motion may
  // appear. Comparing dumps works because nlohmann::json sorts object keys.
  auto keys = portal_->wait_keys(3);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->dump(), json::array({{{"kind", "keysym"}, {"session", session}, {"state", 1}, {"value", 0x61}},
                                       {{"kind", "keysym"}, {"session", session}, {"state", 0}, {"value", 0x61}},
                                       {{"kind", "keycode"}, {"session", session}, {"state", 1}, {"value", 38}}})
                              .dump());
}

TEST_F(WaylandPortal, VersionsAndTheColorScheme) {
  Client c;
  struct Case {
    const char *iface, *property;
    guint32 value;
  } cases[] = {
      {"org.freedesktop.portal.GlobalShortcuts", "version", 1},
      {"org.freedesktop.portal.RemoteDesktop", "version", 1},
      {"org.freedesktop.portal.RemoteDesktop", "AvailableDeviceTypes", 7},
      {"org.freedesktop.portal.Screenshot", "version", 2},
      {"org.freedesktop.portal.Settings", "version", 1},
  };
  for (const auto& k : cases) {
    auto [v, err] = c.call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", k.iface, k.property));
    ASSERT_TRUE(v) << k.iface << " " << k.property << ": " << err;
    EXPECT_EQ(to_json(v.get()), "(<uint32 " + std::to_string(k.value) + ">,)") << k.iface << " " << k.property;
  }

  const char* settings = "org.freedesktop.portal.Settings";
  // Read wraps its value in a variant inside the reply's own variant, hence the double brackets in
  // `<<uint32 0>>`; the SettingChanged signal has only one pair. On failure this returns the error
  // text, which then shows up in the mismatch.
  auto read = [&] {
    auto [v, err] = c.call(settings, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"));
    return v ? to_json(v.get()).get<std::string>() : err;
  };
  EXPECT_EQ(read(), "(<<uint32 0>>,)");
  portal_->set_color_scheme(1);
  EXPECT_EQ(read(), "(<<uint32 1>>,)");
  EXPECT_TRUE(e2e::eventually([&] {
    Client::pump();
    return !c.settings.empty();
  }));
  EXPECT_EQ(c.settings, std::vector<std::string>{"('org.freedesktop.appearance', 'color-scheme', <uint32 1>)"});
  // "^as" needs the closing nullptr. The wildcard matches org.freedesktop.appearance, while the
  // second pattern adds no entry to the reply.
  const char* patterns[] = {"org.freedesktop.*", "org.gnome.desktop.interface", nullptr};
  auto [all, err] = c.call(settings, "ReadAll", g_variant_new("(^as)", patterns));
  ASSERT_TRUE(all) << err;
  EXPECT_EQ(to_json(all.get()), "({'org.freedesktop.appearance': {'color-scheme': <uint32 1>}},)");
  EXPECT_NE(c.call(settings, "Read", g_variant_new("(ss)", "org.gnome.desktop.interface", "gtk-theme")).second, "");

  // The next test starts from the defaults.
  portal_->reset();
  EXPECT_EQ(read(), "(<<uint32 0>>,)");
}

// The session itself: weston's socket, the session type, Xwayland only when
// asked for, and this portal (not the system's) on the bus.
TEST_F(WaylandPortal, TheSessionIsWestonWithThisPortal) {
  // EXPECT_STREQ accepts a null pointer, so an unset variable fails the check instead of crashing.
  EXPECT_STREQ(std::getenv("XDG_SESSION_TYPE"), "wayland");
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(socket);
  // `$XDG_RUNTIME_DIR` is expanded by the shell; without a socket of that name the output is
  // empty.
  EXPECT_EQ(e2e::sh(std::string("test -S \"$XDG_RUNTIME_DIR/") + socket + "\" && echo yes"), "yes");
  if (e2e::xwayland_session()) {
    EXPECT_NE(e2e::sh("xdpyinfo 2>/dev/null | grep -c '^name of display'"), "0") << "no Xwayland on DISPLAY";
  } else {
    EXPECT_EQ(std::getenv("DISPLAY"), nullptr);
  }
  Client c;
  GErrorOut err;
  // Asks the bus itself which process owns the portal's name, so the question goes to
  // org.freedesktop.DBus and not through call().
  GVariantRef pid(g_dbus_connection_call_sync(c.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                              g_variant_new("(s)", "org.freedesktop.portal.Desktop"), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err));
  ASSERT_TRUE(pid) << err.message();
  guint32 n = 0;
  g_variant_get(pid.get(), "(u)", &n);
  // The kernel keeps 15 characters of a program's name.
  EXPECT_EQ(e2e::sh("cat /proc/" + std::to_string(n) + "/comm"), std::string("velmor-test-portal").substr(0, 15));
}

TEST_F(WaylandPortal, SessionsEndWithTheirCaller) {
  std::string session;
  {
    // The inner scope destroys the Client, and its private connection with it, without closing the
    // session first; the caller's disappearance alone has to end it.
    Client c;
    session = open_session(c, "org.freedesktop.portal.RemoteDesktop", "gone");
  }
  // No pump() here: the state is read from the portal's own session records, not from signals. A
  // handle that isn't listed counts as not closed yet.
  EXPECT_TRUE(e2e::eventually([&] {
    for (auto& s : portal_->sessions("RemoteDesktop"))
      if (s["handle"] == session) return s["closed"].get<bool>();
    return false;
  }));
}

}  // namespace
