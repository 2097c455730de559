// The launcher on a Wayland desktop (tests/session.sh with
// VELMOR_SESSION_WAYLAND): weston as the compositor and velmor-test-portal
// as the desktop portal. Hotkeys, typed keys and screen captures go through
// the portal; windows open and their pages call the backend; nothing prints
// a GDK critical. Natively on Wayland, and on Xwayland with VELMOR_WAYLAND=1
// (or as an XWayland client without it).
#include <gtest/gtest.h>

#include <string>

#include "e2e_util.h"
#include "portal_util.h"
#include "services_util.h"
#include "test_services.h"
#include "web_util.h"
#include "session_kind.h"
#include "velmor/json.h"
#include "velmor/peer.h"

namespace {

using namespace e2e;
using velmor::peer::Backend;
using velmor::peer::Json;

constexpr const char* kRefused = R"j({"ok":false,"error":"the system refused it (another app may hold it)"})j";
constexpr const char* kTyped = R"({"ok":true,"trusted":true})";
constexpr const char* kNotTyped = R"({"ok":false,"trusted":true})";

class Wayland : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wayland_session()) GTEST_SKIP() << "needs the Wayland session (tests/session.sh, VELMOR_SESSION_WAYLAND=1)";
    portal_.emplace();
  }

  // A launcher on the blank page, its calls answered with null; true once
  // its page has called the backend.
  Backend& start() {
    b_.emplace(launch());
    b_->on_call([](std::string_view, std::string_view) { return std::pair(0, std::string("null")); });
    EXPECT_TRUE(b_->wait_for("CALL ", 30s)) << "the main window's page never called the backend";
    return *b_;
  }

  std::string ask(const std::string& line) {
    std::string id = line.substr(line.find(' ') + 1);
    id = id.substr(0, id.find(' '));
    EXPECT_TRUE(b_->send(line));
    auto got = b_->wait_for("GOT " + id + " ", 15s);
    return got ? got->substr(5 + id.size()) : "<none>";
  }

  // The id the launcher bound for hotkey `name` in its open session.
  std::string bound_id(const std::string& name) {
    std::string id;
    eventually([&] {
      for (auto& s : portal_->sessions("GlobalShortcuts")) {
        if (s.value("closed", true)) continue;
        for (auto& sc : s["shortcuts"])
          if (sc.value("description", "") == name) id = sc.value("id", "");
      }
      return !id.empty();
    });
    return id;
  }

  // A portal call's parent_window names the launcher's window where it can:
  // "x11:ID" of one of its windows as an X11 client, nothing natively
  // (weston cannot export a Wayland handle).
  void expect_parent_is_ours(const std::string& parent) {
    if (launcher_on_wayland()) {
      EXPECT_EQ(parent, "");
      return;
    }
    ASSERT_TRUE(parent.starts_with("x11:")) << parent;
    const std::string decimal = std::to_string(std::stoul(parent.substr(4), nullptr, 16));
    const std::string ours = sh("xdotool search --pid " + std::to_string(b_->pid()) + " 2>/dev/null");
    EXPECT_NE(("\n" + ours + "\n").find("\n" + decimal + "\n"), std::string::npos) << parent << " not in\n" << ours;
  }

  std::optional<std::string> hotkey(std::chrono::milliseconds t = 5s) {
    return b_->wait_for([](std::string_view l) { return l.starts_with("HOTKEY"); }, t);
  }

  std::optional<Portal> portal_;
  std::optional<Backend> b_;
};

using WaylandHotkeys = Wayland;
using WaylandKeystroke = Wayland;
using WaylandCapture = Wayland;
using WaylandWindows = Wayland;
using WaylandShell = Wayland;
using WaylandQueries = Wayland;

TEST_F(WaylandHotkeys, ActivatedGivesHotkey) {
  start();
  EXPECT_EQ(ask("HKREG q1 toggle\tcmd+shift+k"), R"({"ok":true})");
  std::string first = bound_id("toggle");
  ASSERT_FALSE(first.empty());
  auto sessions = portal_->sessions("GlobalShortcuts");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["shortcuts"][0].value("preferred_trigger", ""), "CTRL+SHIFT+k");
  EXPECT_EQ(portal_->activate(first), 1u);
  EXPECT_EQ(hotkey().value_or("<none>"), "HOTKEY toggle");

  // Two hotkeys share the one session; the same name again replaces its
  // binding, and the old one no longer fires.
  EXPECT_EQ(ask("HKREG q2 other\talt+f4"), R"({"ok":true})");
  EXPECT_EQ(ask("HKREG q3 toggle\tsuper+return"), R"({"ok":true})");
  std::string second = bound_id("toggle");
  EXPECT_NE(second, first);
  EXPECT_EQ(portal_->sessions("GlobalShortcuts").size(), 1u);
  EXPECT_EQ(portal_->calls("GlobalShortcuts", "CreateSession").size(), 1u);
  EXPECT_EQ(portal_->activate(first), 0u);
  EXPECT_EQ(portal_->activate(second), 1u);
  EXPECT_EQ(hotkey().value_or("<none>"), "HOTKEY toggle");
  EXPECT_EQ(portal_->activate(bound_id("other")), 1u);
  EXPECT_EQ(hotkey().value_or("<none>"), "HOTKEY other");

  // HKUNREG unbinds: the desktop has no more reason to send it.
  ASSERT_TRUE(b_->send("HKUNREG toggle"));
  ASSERT_TRUE(eventually([&] { return portal_->activate(second) == 0; }));
  EXPECT_TRUE(nothing_arrives_within(*b_, 500ms, "HOTKEY toggle"));
}

// The desktop may end the shortcuts session; the next registration makes
// a new one and binds every hotkey there again.
TEST_F(WaylandHotkeys, ClosedSessionIsMadeAgain) {
  start();
  EXPECT_EQ(ask("HKREG q1 first\tctrl+alt+1"), R"({"ok":true})");
  auto open = portal_->sessions("GlobalShortcuts");
  ASSERT_EQ(open.size(), 1u);
  portal_->close_session(open[0].value("handle", ""));
  EXPECT_EQ(ask("HKREG q2 second\tctrl+alt+2"), R"({"ok":true})");
  EXPECT_EQ(portal_->calls("GlobalShortcuts", "CreateSession").size(), 2u);
  EXPECT_EQ(portal_->activate(bound_id("first")), 1u);
  EXPECT_EQ(hotkey().value_or("<none>"), "HOTKEY first");
  EXPECT_EQ(portal_->activate(bound_id("second")), 1u);
  EXPECT_EQ(hotkey().value_or("<none>"), "HOTKEY second");
}

// A portal that restarts knows none of the old sessions: the hotkeys are
// bound again at once in a new one, and the next keystroke starts a new
// keyboard.
TEST_F(WaylandHotkeys, APortalThatRestartsHasThemAgain) {
  start();
  EXPECT_EQ(ask("HKREG q1 first\tctrl+alt+1"), R"({"ok":true})");
  EXPECT_EQ(ask("KEYSTROKE q2 ctrl+v"), kTyped);
  portal_->restart();
  const std::string id = bound_id("first");
  ASSERT_FALSE(id.empty()) << "the hotkey was not bound in a new session";
  EXPECT_EQ(portal_->activate(id), 1u);
  EXPECT_EQ(hotkey().value_or("<none>"), "HOTKEY first");
  EXPECT_EQ(ask("KEYSTROKE q3 ctrl+v"), kTyped);
  EXPECT_EQ(portal_->calls("RemoteDesktop", "Start").size(), 2u);
  EXPECT_EQ(ask("HKREG q4 second\tctrl+alt+2"), R"({"ok":true})");
  EXPECT_EQ(portal_->activate(bound_id("second")), 1u);
  EXPECT_EQ(hotkey().value_or("<none>"), "HOTKEY second");
  int open = 0;
  for (auto& s : portal_->sessions("GlobalShortcuts")) open += !s.value("closed", true);
  EXPECT_EQ(open, 1);
}

TEST_F(WaylandHotkeys, RefusalGivesTheRefusalText) {
  start();
  portal_->refuse("GlobalShortcuts", "BindShortcuts", 1);
  EXPECT_EQ(ask("HKREG q1 toggle\tctrl+shift+k"), kRefused);
  EXPECT_EQ(ask("HKREG q2 broken\tctrl+shift"), R"({"ok":false,"error":"needs exactly one known key plus modifiers"})");
  // One combination, one hotkey, as with the X11 grabs.
  EXPECT_EQ(ask("HKREG q3 first\tctrl+alt+j"), R"({"ok":true})");
  EXPECT_EQ(ask("HKREG q4 second\tctrl+alt+j"), kRefused);
  // The refused one was not kept: a later bind carries only the other.
  for (auto& s : portal_->sessions("GlobalShortcuts"))
    for (auto& sc : s["shortcuts"]) EXPECT_NE(sc.value("description", ""), "toggle");
  EXPECT_NE(b_->stderr_text().find("velmor: hotkey \"ctrl+shift+k\" not registered: the system refused it"),
            std::string::npos)
      << b_->stderr_text();
}

// A desktop whose portal cannot be reached: the X11 paths serve where the
// launcher is an X client (Xwayland); natively on Wayland nothing can grab
// or type keys or read the screen, and the answers say so.
TEST_F(WaylandHotkeys, WithoutThePortalTheX11PathsAnswer) {
  auto o = launch();
  o.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmor-no-bus");
  b_.emplace(std::move(o));
  b_->on_call([](std::string_view, std::string_view) { return std::pair(0, std::string("null")); });
  ASSERT_TRUE(b_->wait_for("CALL ", 30s));
  if (launcher_on_wayland()) {
    EXPECT_EQ(ask("HKREG q1 toggle\tctrl+shift+k"), kRefused);
    EXPECT_EQ(ask("KEYSTROKE q2 ctrl+v"), kNotTyped);
    EXPECT_EQ(ask("CAPTURE q3"), R"({"ok":false,"error":"capture failed"})");
  } else {
    EXPECT_EQ(ask("HKREG q1 toggle\tctrl+shift+k"), R"({"ok":true})");
    EXPECT_EQ(ask("KEYSTROKE q2 ctrl+v"), kTyped);
    EXPECT_TRUE(parsed(ask("CAPTURE q3"))["ok"].as_bool());
  }
  EXPECT_EQ(ask("HKREG q4 broken\tctrl+shift"),
            R"({"ok":false,"error":"needs exactly one known key plus modifiers"})");
  EXPECT_TRUE(portal_->calls("GlobalShortcuts").empty());
}

TEST_F(WaylandKeystroke, ReachesThePortalsKeyboard) {
  start();
  EXPECT_EQ(ask("KEYSTROKE q1 ctrl+v"), kTyped);
  auto keys = portal_->wait_keys(4);
  ASSERT_TRUE(keys);
  // Ctrl down, V down, V up, Ctrl up, as keysyms.
  const std::pair<int, int> want[] = {{0xffe3, 1}, {'v', 1}, {'v', 0}, {0xffe3, 0}};
  ASSERT_EQ(keys->size(), 4u) << keys->dump();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*keys)[i].value("kind", ""), "keysym");
    EXPECT_EQ((*keys)[i].value("value", -1), want[i].first) << i;
    EXPECT_EQ((*keys)[i].value("state", -1), want[i].second) << i;
  }
  // The permission is asked once per run.
  EXPECT_EQ(ask("KEYSTROKE q2 shift+f5"), kTyped);
  ASSERT_TRUE(portal_->wait_keys(8));
  EXPECT_EQ(portal_->calls("RemoteDesktop", "Start").size(), 1u);
  auto started = portal_->calls("RemoteDesktop", "Start");
  ASSERT_EQ(started.size(), 1u);
  expect_parent_is_ours(started[0]["args"][1].get<std::string>());
  auto start_call = portal_->calls("RemoteDesktop", "SelectDevices");
  ASSERT_EQ(start_call.size(), 1u);
  EXPECT_EQ(start_call[0]["args"][1].value("types", 0), 1) << start_call[0].dump();
  EXPECT_EQ(ask("KEYSTROKE q3 ctrl+nosuchkey"), kNotTyped);
}

// The desktop may end the keyboard session; a later keystroke starts a new
// one (the first may still go to the old one and answer not typed).
TEST_F(WaylandKeystroke, ClosedSessionIsStartedAgain) {
  start();
  EXPECT_EQ(ask("KEYSTROKE q1 ctrl+v"), kTyped);
  auto open = portal_->sessions("RemoteDesktop");
  ASSERT_EQ(open.size(), 1u);
  portal_->close_session(open[0].value("handle", ""));
  int n = 1;
  EXPECT_TRUE(eventually([&] { return ask("KEYSTROKE k" + std::to_string(++n) + " ctrl+v") == kTyped; }));
  EXPECT_LE(n, 3);
  EXPECT_EQ(portal_->calls("RemoteDesktop", "Start").size(), 2u);
}

// Some portals hand the session back as an object path, as the interface
// documentation reads, not as xdg-desktop-portal's string.
TEST_F(WaylandKeystroke, SessionHandleAsObjectPath) {
  portal_->set_session_handle_type("o");
  start();
  EXPECT_EQ(ask("KEYSTROKE q1 alt+x"), kTyped);
  EXPECT_TRUE(portal_->wait_keys(4));
  portal_->set_session_handle_type("s");
}

TEST_F(WaylandKeystroke, RefusedPermissionTypesNothing) {
  portal_->refuse("RemoteDesktop", "Start", 1);
  start();
  EXPECT_EQ(ask("KEYSTROKE q1 ctrl+v"), kNotTyped);
  // Asked once: the refusal holds for the run.
  EXPECT_EQ(ask("KEYSTROKE q2 ctrl+v"), kNotTyped);
  EXPECT_EQ(portal_->calls("RemoteDesktop", "Start").size(), 1u);
  EXPECT_TRUE(portal_->keys().empty());
}

// The portal's picture, not what the launcher's own display shows: its
// marker pixel is where the test put it.
TEST_F(WaylandCapture, ScreenIsThePortalsPicture) {
  start();
  Json r = parsed(ask("CAPTURE q1 0"));
  ASSERT_TRUE(r["ok"].as_bool());
  EXPECT_EQ(r["width"].as_number(), 1280);
  EXPECT_EQ(r["height"].as_number(), 800);
  std::string path = r["path"].as_string();
  EXPECT_TRUE(path.starts_with("/tmp/vlp") && path.ends_with(".tmp.png")) << path;
  auto px = [&](int x, int y) {
    std::string txt = sh("convert " + shell_word(path) + " -crop 1x1+" + std::to_string(x) + "+" +
                         std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
    auto hash = txt.find('#', txt.find('\n'));
    return hash == std::string::npos ? txt : txt.substr(hash, 7);
  };
  EXPECT_EQ(px(10, 20), "#FF0000");
  EXPECT_EQ(px(11, 20), "#3366CC");
  auto shots = portal_->calls("Screenshot", "Screenshot");
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0]["args"][1].value("interactive", true), false) << shots[0].dump();

  EXPECT_EQ(ask("CAPTURE q2 5"), R"({"ok":false,"error":"no such display"})");
  portal_->refuse("Screenshot", "Screenshot", 2);
  EXPECT_EQ(ask("CAPTURE q3"), R"({"ok":false,"error":"capture failed"})");
}

// What neither GIO's handlers nor a file manager on the bus can do goes to
// the OpenURI portal: a file as a descriptor, any other URI as it stands.
// Nothing here handles application/octet-stream or the made-up scheme, and
// the session has no FileManager1.
TEST_F(WaylandShell, OpenAndRevealGoThroughThePortalWhereNothingHereCan) {
  TempDir tmp("portal-shell");
  const std::string file = tmp.path + "/data 'x'.velmornothing";
  write_file(file, std::string("\0\1\2\3", 4));
  start();
  constexpr const char* kOk = R"({"ok":true})";
  constexpr const char* kNoHandler = R"j({"ok":false,"error":"cannot open (31)"})j";

  EXPECT_EQ(ask("SHELL q1 open\t" + file), kOk);
  auto opened = portal_->calls("OpenURI", "OpenFile");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].value("path", ""), file);
  EXPECT_EQ(opened[0].value("response", -1), 0);
  expect_parent_is_ours(opened[0]["args"][0].get<std::string>());

  EXPECT_EQ(ask("SHELL q2 open\tvelmornothing:thing?a=1"), kOk);
  auto uris = portal_->calls("OpenURI", "OpenURI");
  ASSERT_EQ(uris.size(), 1u);
  EXPECT_EQ(uris[0]["args"][1], "velmornothing:thing?a=1");

  EXPECT_EQ(ask("SHELL q3 reveal\t" + file), kOk);
  auto shown = portal_->wait_call("OpenURI", "OpenDirectory");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->value("path", ""), file);

  // The user or the desktop says no: the answer says it could not be opened.
  portal_->refuse("OpenURI", "OpenFile", 2);
  EXPECT_EQ(ask("SHELL q4 open\t" + file), kNoHandler);
  portal_->refuse("OpenURI", "OpenURI", 1);
  EXPECT_EQ(ask("SHELL q5 open\tvelmornothing:other"), kNoHandler);
  // What is missing or must not be opened never reaches the portal.
  EXPECT_EQ(ask("SHELL q6 open\t" + tmp.path + "/missing"), R"j({"ok":false,"error":"cannot open (2)"})j");
  EXPECT_EQ(ask("SHELL q7 open\tjavascript:alert(1)"), kNoHandler);
  EXPECT_EQ(portal_->calls("OpenURI").size(), 5u) << portal_->calls("OpenURI").dump();
}

// Only the compositor sees every input: GNOME's idle monitor counts, where
// there is one; without it XScreenSaver (XWayland input only), and nothing
// natively.
TEST_F(WaylandQueries, IdleIsTheDesktopIdleMonitors) {
  start();
  {
    TestServices monitor(std::getenv("DBUS_SESSION_BUS_ADDRESS"), {"--idle-monitor", "12345"});
    EXPECT_EQ(ask("GET q1 idle"), R"({"seconds":12.345})");
    EXPECT_TRUE(monitor.next("getidletime"));
    ASSERT_TRUE(monitor.run("idle 600000"));
    EXPECT_EQ(ask("GET q2 idle"), R"({"seconds":600.000})");
  }
  std::string alone;
  // The monitor's name goes with its process.
  ASSERT_TRUE(eventually([&] { return (alone = ask("GET q3 idle")).find("600.000") == std::string::npos; }));
  // (As an XWayland client it is whatever Xwayland's XScreenSaver says, if
  // it has the extension.)
  if (launcher_on_wayland()) {
    EXPECT_EQ(alone, "null");
  }
}

TEST_F(WaylandWindows, OpenAndTheirPagesCallTheBackend) {
  start();
  ASSERT_TRUE(b_->send("WINOPEN w1\t" + kBlankPage + "\tsecond\t400x300\t\t\t\t\t\t\t100\t120"));
  ASSERT_TRUE(b_->wait_for("CALL w1:", 30s)) << "the secondary window's page never called the backend";
  Json w = parsed(ask("GET q1 win:w1"));
  EXPECT_EQ(w["width"].as_number(), 400);
  EXPECT_EQ(w["height"].as_number(), 300);
  if (launcher_on_wayland()) {
    // The compositor keeps the position to itself.
    EXPECT_TRUE(w["x"].is_null());
    EXPECT_TRUE(w["local"]["y"].is_null());
  } else {
    EXPECT_TRUE(w["x"].is_number());
  }
  Json m = parsed(ask("GET q3 mouse:w1"));
  EXPECT_TRUE(m["window"]["x"].is_number());
  EXPECT_EQ(m["x"].is_null(), launcher_on_wayland());
  if (launcher_on_wayland()) {
    // Only the launcher's own windows are known: the screen in front is
    // the one of whichever of them has the focus.
    bool focused = parsed(ask("GET q4 win"))["focused"].as_bool() || parsed(ask("GET q5 win:w1"))["focused"].as_bool();
    EXPECT_EQ(ask("GET q6 fgscreen"), focused ? "0" : "null");
  }
  // Moves are ignored where they cannot be made; the window goes on.
  ASSERT_TRUE(b_->send("WINOP@w1 pos 50 60"));
  ASSERT_TRUE(b_->send("SIZE@w1 500 350"));
  EXPECT_TRUE(eventually([&] { return parsed(ask("GET q2 win:w1"))["width"].as_number() == 500; }));
  ASSERT_TRUE(b_->send("WINCLOSE w1"));
  EXPECT_TRUE(b_->wait_for("WINCLOSED w1", 10s));
}

// Every kind of window command, and the queries, with GDK on this display:
// none of them makes GDK complain.
TEST_F(WaylandWindows, NoGdkCritical) {
  start();
  const char* lines[] = {
      "WINOP geom 1",       "WINOP pos 10 10",      "WINOP spos 0 5 5",    "WINOP center",
      "WINOP onscreen",     "WINOP ontop 1",        "WINOP level floating", "WINOP level normal",
      "WINOP presence 0",   "WINOP presence 1",     "WINOP clickthrough 1", "WINOP clickthrough 0",
      // Maximised then fullscreen and back, before the configure events
      // came, makes weston 10 send a maximised state of size 0x0 and drop
      // the client for a buffer that does not match it: fullscreen first.
      "WINOP fsscreen 0",   "WINOP fullscreen 0",   "WINOP zoom",          "WINOP zoom",
      "WINOP minsize 300x200", "WINOP pxsize 700 500", "WINOP show",       "DRAGWIN",
      "RESIZEWIN se",       "CHROME 0\t\t\t\t\t\t1", "CHROME 1", "APPICON",
      // A tray with no status-notifier watcher on the bus.
      "TRAYBEGIN t\t\t\ttip", "ITEM quit\tQuit",    "TRAYEND",
  };
  for (const char* l : lines) ASSERT_TRUE(b_->send(l)) << l;
  for (const char* q : {"win", "mouse", "screens", "fgscreen", "idle", "frontmost", "windows"})
    EXPECT_NE(ask(std::string("GET g") + q + " " + q), "<none>") << q;
  EXPECT_NE(ask("HKREG h1 k\tctrl+alt+k"), "<none>") << b_->stderr_text();
  EXPECT_NE(ask("KEYSTROKE h2 ctrl+a"), "<none>");
  EXPECT_NE(ask("CAPTURE h3"), "<none>");
  ASSERT_TRUE(b_->send("QUIT"));
  EXPECT_EQ(b_->wait_exit(15s).value_or(-1), 0);
  const std::string err = b_->stderr_text();
  EXPECT_EQ(err.find("Gdk-CRITICAL"), std::string::npos) << err;
  EXPECT_EQ(err.find("Gtk-CRITICAL"), std::string::npos) << err;
  EXPECT_EQ(err.find("GLib-GIO-CRITICAL"), std::string::npos) << err;
}

}  // namespace
