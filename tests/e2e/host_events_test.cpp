// The host window's SYS events against real buses and a real X server: the
// settings portal and logind are velmor-test-desktop on private buses, so
// their signals reach only the launcher under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "desktop_services.h"
#include "desktop_util.h"
#include "e2e_util.h"

using namespace e2e;
using velmor::peer::Backend;
using Clock = std::chrono::steady_clock;

namespace {

bool is_sys(std::string_view line) { return line.substr(0, 4) == "SYS "; }

// The launcher subscribes to the services' signals after start-up, and
// nothing on the wire says when that is done: repeat `command` until a SYS
// event arrives (repeats of a change are no change, so they write nothing).
std::optional<std::string> change_until_event(Backend& b, TestDesktop& desk, const std::string& command) {
  auto deadline = Clock::now() + 15s;
  while (Clock::now() < deadline) {
    if (!desk.run(command)) return std::nullopt;
    if (auto e = b.wait_for(is_sys, 300ms)) return e;
  }
  return std::nullopt;
}

// Every SYS event the launcher wrote, in order, once it has quit.
std::vector<std::string> sys_events(Backend& b) {
  EXPECT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(20s), 0);
  while (b.next_event(0ms)) {
  }
  std::vector<std::string> out;
  for (const auto& line : b.history()) {
    if (is_sys(line)) out.push_back(line);
  }
  return out;
}

int shell(const std::string& cmd) { return std::system(cmd.c_str()); }

}  // namespace

TEST(HostEvents, ThemeFollowsThePortalColourScheme) {
  PrivateBus bus;
  TestDesktop desk(bus.address(), "", 1);
  auto o = launch();
  o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  Backend b(o);
  // Read once at start-up, before any command.
  EXPECT_EQ(b.wait_for(is_sys, 20s), "SYS theme dark");

  EXPECT_EQ(change_until_event(b, desk, "scheme 2"), "SYS theme light");
  // The same scheme again, other settings, and a color-scheme key of
  // another namespace change nothing ...
  ASSERT_TRUE(desk.run("scheme 2"));
  ASSERT_TRUE(desk.run("setting org.freedesktop.appearance accent-color"));
  ASSERT_TRUE(desk.run("setting org.gnome.desktop.interface color-scheme"));
  // ... so the next event is this change.
  ASSERT_TRUE(desk.run("scheme 1"));
  EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS theme dark");
  // No preference: the toolkit's theme decides (light in the test session).
  ASSERT_TRUE(desk.run("scheme 0"));
  EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS theme light");

  EXPECT_EQ(sys_events(b),
            (std::vector<std::string>{"SYS theme dark", "SYS theme light", "SYS theme dark", "SYS theme light"}));
}

TEST(HostEvents, WithoutAPortalTheToolkitSettingsDecide) {
  char tmpl[] = "/tmp/velmor-theme-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  std::string config = tmpl;
  ASSERT_EQ(shell("mkdir -p " + config + "/gtk-3.0 && printf '[Settings]\\ngtk-application-prefer-dark-theme=1\\n' > " +
                  config + "/gtk-3.0/settings.ini"),
            0);
  PrivateBus bus;  // a session bus where nothing owns the portal's name
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
  } cases[] = {
      {"prefer-dark in settings.ini", {{"XDG_CONFIG_HOME", config}}},
      {"GTK_THEME's dark variant", {{"GTK_THEME", "Adwaita:dark"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = launch();
    o.env = c.env;
    o.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus.address());
    Backend b(o);
    EXPECT_EQ(b.wait_for(is_sys, 20s), "SYS theme dark");
    EXPECT_EQ(sys_events(b), std::vector<std::string>{"SYS theme dark"});
  }
  shell("rm -rf " + config);
}

TEST(HostEvents, APortalThatStartsLaterOrGoesAwayChangesTheTheme) {
  PrivateBus bus;
  auto o = launch();
  o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  Backend b(o);
  EXPECT_EQ(b.wait_for(is_sys, 20s), "SYS theme light");
  {
    TestDesktop desk(bus.address(), "", 1);
    EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS theme dark");
  }
  // Gone: the toolkit's light theme again.
  EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS theme light");
  EXPECT_EQ(sys_events(b), (std::vector<std::string>{"SYS theme light", "SYS theme dark", "SYS theme light"}));
}

TEST(HostEvents, ThemeFollowsTheToolkitSettingsWithoutAPortal) {
  // XSETTINGS belong to the X screen: a desktop of the test's own, so no
  // other test sees its theme change.
  PrivateDesktop desk;
  char tmpl[] = "/tmp/velmor-xsettings-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  std::string conf = std::string(tmpl) + "/xsettingsd.conf";
  auto write_conf = [&](const char* theme, int blink) {
    std::ofstream(conf) << "Net/ThemeName \"" << theme << "\"\nNet/CursorBlink " << blink << "\n";
  };
  write_conf("Adwaita", 1);
  // GTK takes a settings manager that starts before it or after it.
  Child xsettings({"xsettingsd", "-c", conf}, {{"DISPLAY", desk.display()}});
  PrivateBus bus;  // no portal on it
  auto o = desk.launch("about:blank", "xsettings theme");
  o.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus.address());
  Backend b(o);
  EXPECT_EQ(b.wait_for(is_sys, 20s), "SYS theme light");
  // xsettingsd rereads its file on SIGHUP and tells every client.
  auto change = [&](const char* theme, int blink) {
    write_conf(theme, blink);
    return xsettings.signal(SIGHUP);
  };
  ASSERT_TRUE(change("Adwaita-dark", 1));
  EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS theme dark");
  ASSERT_TRUE(change("Adwaita-dark", 0));  // another setting: nothing
  // A SIGHUP that lands while xsettingsd is still rereading the last one is
  // lost, so the last change is signalled until it shows; a repeated
  // signal of an unchanged file announces nothing.
  ASSERT_TRUE(change("Adwaita", 0));
  std::optional<std::string> light = b.wait_for(is_sys, 2s);
  for (int i = 0; i < 5 && !light; ++i) {
    ASSERT_TRUE(xsettings.signal(SIGHUP));
    light = b.wait_for(is_sys, 2s);
  }
  EXPECT_EQ(light, "SYS theme light");
  EXPECT_EQ(sys_events(b), (std::vector<std::string>{"SYS theme light", "SYS theme dark", "SYS theme light"}));
  shell(std::string("rm -rf ") + tmpl);
}

TEST(HostEvents, SleepAndWakeFromLogindOnly) {
  // The host is the same with a main window and without one.
  for (bool main_window : {true, false}) {
    SCOPED_TRACE(main_window ? "main window" : "no main window");
    PrivateBus session, system;
    TestDesktop desk("", system.address());
    auto o = launch();
    o.env = {{"DBUS_SESSION_BUS_ADDRESS", session.address()}, {"DBUS_SYSTEM_BUS_ADDRESS", system.address()}};
    if (!main_window) o.env.emplace_back("VELMOR_NO_MAIN_WINDOW", "1");
    Backend b(o);
    ASSERT_EQ(b.wait_for(is_sys, 20s), "SYS theme light");

    EXPECT_EQ(change_until_event(b, desk, "sleep"), "SYS sleep");
    ASSERT_TRUE(desk.run("sleep"));  // a second suspend in a row: nothing
    ASSERT_TRUE(desk.run("wake"));
    EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS wake");
    ASSERT_TRUE(desk.run("wake"));         // a resume without a suspend: nothing
    ASSERT_TRUE(desk.run("spoof-sleep"));  // not from logind's owner: nothing
    ASSERT_TRUE(desk.run("wake"));         // (would be a wake had the spoof counted)
    ASSERT_TRUE(desk.run("sleep"));
    EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS sleep");
    ASSERT_TRUE(desk.run("wake"));
    EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS wake");

    EXPECT_EQ(sys_events(b),
              (std::vector<std::string>{"SYS theme light", "SYS sleep", "SYS wake", "SYS sleep", "SYS wake"}));
  }
}

TEST(TwoMonitors, ScreensOnceHalfASecondAfterABurstOfDisplayChanges) {
  if (!two_monitor_session()) GTEST_SKIP() << "needs the two-monitor session (VELMOR_SESSION_MONITORS=2)";
  Backend b(launch());
  ASSERT_TRUE(b.wait_for("SYS theme", 20s));
  // A monitor unplugged, plugged back below, then moved to the right again.
  ASSERT_EQ(shell("xrandr --output DUMMY1 --off && xrandr --output DUMMY1 --mode velmor-1024x768 --pos 0x800 && "
                  "xrandr --output DUMMY1 --pos 1280x0"),
            0);
  auto last_change = Clock::now();
  auto e = b.wait_for(is_sys, 10s);
  auto took = Clock::now() - last_change;
  EXPECT_EQ(e, "SYS screens");
  // The server reports the last change a little before xrandr returns.
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(b.wait_for(is_sys, 1500ms), std::nullopt);
  EXPECT_EQ(sys_events(b), (std::vector<std::string>{"SYS theme light", "SYS screens"}));
}

TEST(TwoMonitors, ScreensWhenAPanelChangesTheWorkArea) {
  if (!two_monitor_session()) GTEST_SKIP() << "needs the two-monitor session (VELMOR_SESSION_MONITORS=2)";
  TestDesktop desk("", "");
  Backend b(launch());
  ASSERT_TRUE(b.wait_for("SYS theme", 20s));
  ASSERT_TRUE(desk.run("dock 40"));
  EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS screens");
  ASSERT_TRUE(desk.run("undock"));
  EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS screens");
  EXPECT_EQ(sys_events(b), (std::vector<std::string>{"SYS theme light", "SYS screens", "SYS screens"}));
}

TEST(TwoMonitors, ScreensWhenTheDesktopScaleChanges) {
  if (!two_monitor_session()) GTEST_SKIP() << "needs the two-monitor session (VELMOR_SESSION_MONITORS=2)";
  char tmpl[] = "/tmp/velmor-scale-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  std::string conf = std::string(tmpl) + "/xsettingsd.conf";
  auto scale = [&](int factor) { std::ofstream(conf) << "Gdk/WindowScalingFactor " << factor << "\n"; };
  scale(1);
  Child xsettings({"xsettingsd", "-c", conf});
  Backend b(launch());
  ASSERT_TRUE(b.wait_for("SYS theme", 20s));
  // The desktop's scaling set to 200 %: every point size halves.
  scale(2);
  ASSERT_TRUE(xsettings.signal(SIGHUP));
  EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS screens");
  // And back, before the next test.
  scale(1);
  ASSERT_TRUE(xsettings.signal(SIGHUP));
  EXPECT_EQ(b.wait_for(is_sys, 10s), "SYS screens");
  EXPECT_EQ(sys_events(b), (std::vector<std::string>{"SYS theme light", "SYS screens", "SYS screens"}));
  shell(std::string("rm -rf ") + tmpl);
}
