// BADGE, PROGRESS, ATTENTION and APPICON on a desktop of the test's own:
// the launcher entry as a dock sees it on the session bus, the window icon
// and the urgency hint as the X server holds them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "desktop_util.h"
#include "e2e_util.h"
#include "test_services.h"
#include "velmor/json.h"

using namespace e2e;
using velmor::peer::Backend;
using velmor::peer::Json;

namespace {

struct Icon {
  int w = 0, h = 0;
  std::vector<std::uint32_t> argb;
  std::uint32_t at(int x, int y) const { return argb.at(static_cast<std::size_t>(y * w + x)); }
};

// The window's first _NET_WM_ICON image.
Icon window_icon(const PrivateDesktop& desk, const std::string& win) {
  std::string text = desk.x("xprop -id " + win + " -notype -f _NET_WM_ICON 32c '=$0+\\n' _NET_WM_ICON");
  Icon icon;
  auto eq = text.find('=');
  if (eq == std::string::npos) return icon;
  std::stringstream ss(text.substr(eq + 1));
  std::vector<std::uint32_t> v;
  std::string item;
  while (std::getline(ss, item, ',')) v.push_back(static_cast<std::uint32_t>(std::stoul(item)));
  if (v.size() < 2) return icon;
  icon.w = static_cast<int>(v[0]);
  icon.h = static_cast<int>(v[1]);
  icon.argb.assign(v.begin() + 2, v.begin() + 2 + std::min<std::size_t>(v.size() - 2, icon.w * icon.h));
  return icon;
}

bool near(std::uint32_t argb, int r, int g, int b) {
  auto c = [&](int shift) { return static_cast<int>((argb >> shift) & 0xff); };
  return c(24) == 255 && std::abs(c(16) - r) < 8 && std::abs(c(8) - g) < 8 && std::abs(c(0) - b) < 8;
}

bool urgent(const PrivateDesktop& desk, const std::string& win) {
  return desk.prop(win, "WM_HINTS").find("urgency hint bit is set") != std::string::npos;
}

// A file of its own for every call: tests run side by side, and a file
// rewritten while a launcher reads it would not load.
std::string png(const std::string& colour) {
  static int made = 0;
  std::string path = "/tmp/velmor-icon-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + "-" +
                     colour.substr(1) + ".png";
  sh("convert -size 64x64 xc:'" + colour + "' " + path);
  return path;
}

}  // namespace

TEST(Taskbar, BadgeProgressAttentionAndIcons) {
  PrivateDesktop desk;
  PrivateBus bus;
  TestServices dock(bus.address(), {"--launcher-entry"});
  auto o = desk.launch("about:blank", "Badge App");
  o.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus.address());
  o.env.emplace_back("VELMOR_ICON", png("#00ff00"));
  Backend b(o);
  std::string win = desk.window("Badge App");
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return window_icon(desk, win).w > 0; }));

  // Each change sends the whole entry, for the application's desktop file.
  auto entry = [&]() -> Json {
    auto line = dock.next("entry");
    EXPECT_TRUE(line) << "no launcher entry";
    if (!line) return {};
    std::stringstream ss(*line);
    std::string path, uri;
    ss >> path >> uri;
    EXPECT_EQ(uri, "application://velmor.BadgeApp.desktop");
    EXPECT_EQ(path.rfind("/com/canonical/unity/launcherentry/", 0), 0u) << path;
    auto j = Json::parse(line->substr(path.size() + uri.size() + 2));
    return j ? *j : Json();
  };

  ASSERT_TRUE(b.send("BADGE 3"));
  Json e = entry();
  EXPECT_EQ(e["count"].as_number(), 3);
  EXPECT_TRUE(e["count-visible"].as_bool());
  EXPECT_FALSE(e["urgent"].as_bool());
  Icon icon = window_icon(desk, win);
  ASSERT_EQ(icon.w, 64);
  EXPECT_TRUE(near(icon.at(8, 8), 0, 255, 0));      // the application's icon
  EXPECT_TRUE(near(icon.at(36, 48), 214, 69, 65));  // the disc, lower right
  EXPECT_TRUE(near(icon.at(48, 48), 255, 255, 255) || near(icon.at(47, 47), 255, 255, 255) ||
              near(icon.at(48, 46), 255, 255, 255));  // the white 3 in it

  // Texts that are no count still show on the icon; a huge one as a bullet.
  ASSERT_TRUE(b.send("BADGE new"));
  EXPECT_FALSE(entry()["count-visible"].as_bool());
  ASSERT_TRUE(b.send("BADGE " + std::string(200000, '9')));
  EXPECT_FALSE(entry()["count-visible"].as_bool());
  EXPECT_TRUE(near(window_icon(desk, win).at(36, 48), 214, 69, 65));
  ASSERT_TRUE(b.send("BADGE"));
  EXPECT_FALSE(entry()["count-visible"].as_bool());
  EXPECT_TRUE(near(window_icon(desk, win).at(36, 48), 0, 255, 0));

  struct P {
    const char* line;
    bool visible;
    double value;
  };
  for (const P& p : {P{"PROGRESS 0.5", true, 0.5}, P{"PROGRESS 7", true, 1}, P{"PROGRESS abc", true, 0},
                     P{"PROGRESS -1", false, 0}, P{"PROGRESS", false, 0}}) {
    ASSERT_TRUE(b.send(p.line));
    Json pe = entry();
    EXPECT_EQ(pe["progress-visible"].as_bool(), p.visible) << p.line;
    if (p.visible) {
      EXPECT_DOUBLE_EQ(pe["progress"].as_number(), p.value) << p.line;
    }
  }

  // Continuous attention, even in the foreground.
  ASSERT_TRUE(b.send("ATTENTION 1"));
  EXPECT_TRUE(entry()["urgent"].as_bool());
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return urgent(desk, win); }));
  // Until the foreground: in the foreground already, it ends at once ...
  ASSERT_TRUE(b.send("ATTENTION"));
  EXPECT_FALSE(entry()["urgent"].as_bool());
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return !urgent(desk, win); }));
  // ... in the background it lasts until the window is activated.
  desk.x("xdotool windowminimize " + win);
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return !desk.mapped(win); }));
  ASSERT_TRUE(b.send("ATTENTION 0"));
  EXPECT_TRUE(entry()["urgent"].as_bool());
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return urgent(desk, win); }));
  desk.x("xdotool windowactivate " + win);
  EXPECT_FALSE(entry()["urgent"].as_bool());
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return !urgent(desk, win); }));

  // Icons from files; a missing file changes nothing; none restores VELMOR_ICON.
  ASSERT_TRUE(b.send("APPICON " + png("#0000ff")));
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return near(window_icon(desk, win).at(8, 8), 0, 0, 255); }));
  ASSERT_TRUE(b.send("APPICON /nonexistent/icon.png"));
  ASSERT_TRUE(b.send("BADGE 1"));
  entry();
  Icon badged = window_icon(desk, win);
  EXPECT_TRUE(near(badged.at(8, 8), 0, 0, 255));
  EXPECT_TRUE(near(badged.at(36, 48), 214, 69, 65));
  ASSERT_TRUE(b.send("BADGE"));
  entry();
  ASSERT_TRUE(b.send("APPICON"));
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return near(window_icon(desk, win).at(8, 8), 0, 255, 0); }));
}

// A path that names no regular file changes nothing, and the launcher
// keeps answering: a FIFO (opening one waits for a writer), a folder.
TEST(Taskbar, IconPathsThatAreNoRegularFile) {
  PrivateDesktop desk;
  auto o = desk.launch("about:blank", "Icon Paths");
  o.env.emplace_back("VELMOR_ICON", png("#00ff00"));
  Backend b(o);
  std::string win = desk.window("Icon Paths");
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(PrivateDesktop::eventually([&] { return window_icon(desk, win).w > 0; }));
  char dir[] = "/tmp/velmor-icons-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  std::string fifo = std::string(dir) + "/icon.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int n = 0;
  for (const std::string& path : {fifo, std::string(dir)}) {
    ASSERT_TRUE(b.send("APPICON " + path));
    std::string id = "q" + std::to_string(++n);
    ASSERT_TRUE(b.send("GET " + id + " windows"));
    EXPECT_EQ(b.wait_for("GOT " + id + " ", 10s), "GOT " + id + " [\"main\"]") << path;
    EXPECT_TRUE(near(window_icon(desk, win).at(8, 8), 0, 255, 0)) << path;
  }
  ASSERT_TRUE(b.send("APPICON " + png("#0000ff")));
  EXPECT_TRUE(PrivateDesktop::eventually([&] { return near(window_icon(desk, win).at(8, 8), 0, 0, 255); }));

  // The start-up icon alike: the launcher starts without one.
  auto fifo_icon = desk.launch("about:blank", "Icon Fifo");
  fifo_icon.env.emplace_back("VELMOR_ICON", fifo);
  Backend started(fifo_icon);
  ASSERT_TRUE(started.send("GET s1 windows"));
  EXPECT_EQ(started.wait_for("GOT s1 ", 20s), "GOT s1 [\"main\"]");
  ::unlink(fifo.c_str());
  ::rmdir(dir);
}

TEST(Taskbar, WithoutAMainWindowTheIconGoesToEverySecondaryWindow) {
  PrivateDesktop desk;
  PrivateBus bus;
  TestServices dock(bus.address(), {"--launcher-entry"});
  auto o = desk.launch("about:blank", "No Main");
  o.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus.address());
  o.env.emplace_back("VELMOR_ICON", png("#00ff00"));
  o.env.emplace_back("VELMOR_NO_MAIN_WINDOW", "1");
  Backend b(o);
  auto colour_of = [&](const std::string& win, int r, int g, int bl) {
    return PrivateDesktop::eventually([&] {
      Icon i = window_icon(desk, win);
      return i.w > 8 && near(i.at(4, 4), r, g, bl);
    });
  };
  ASSERT_TRUE(b.send("WINOPEN w1\tabout:blank\tIcon One"));
  std::string w1 = desk.window("Icon One");
  ASSERT_FALSE(w1.empty());
  EXPECT_TRUE(colour_of(w1, 0, 255, 0));
  ASSERT_TRUE(b.send("APPICON " + png("#0000ff")));
  EXPECT_TRUE(colour_of(w1, 0, 0, 255));
  // A window opened later gets it too.
  ASSERT_TRUE(b.send("WINOPEN w2\tabout:blank\tIcon Two"));
  std::string w2 = desk.window("Icon Two");
  ASSERT_FALSE(w2.empty());
  EXPECT_TRUE(colour_of(w2, 0, 0, 255));
  // The taskbar commands have no main window to act on.
  for (const char* line : {"BADGE 3", "PROGRESS 0.5", "ATTENTION 1"}) ASSERT_TRUE(b.send(line));
  EXPECT_FALSE(dock.next("entry", 1500ms));
  EXPECT_FALSE(urgent(desk, w1));
  ASSERT_TRUE(b.send("APPICON"));
  EXPECT_TRUE(colour_of(w1, 0, 255, 0));
  EXPECT_TRUE(colour_of(w2, 0, 255, 0));
}
