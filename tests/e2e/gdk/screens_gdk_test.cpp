// The screen list read from GDK on the real X server, against what xrandr
// says the server has.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../session_kind.h"
#include "output_edid.h"
#include "system/screens.h"
#include "velmor/json.h"

using namespace velmor;

namespace {

struct XMonitor {
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;
  bool primary = false;
};

std::string run(const std::string& cmd) {
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_command_line_sync(cmd.c_str(), &out, nullptr, &status, nullptr)) return {};
  std::string s = out ? out : "";
  g_free(out);
  return s;
}

// "xrandr --listmonitors": " 0: +*DUMMY0 1280/339x800/212+0+0  DUMMY0".
std::vector<XMonitor> xrandr_monitors() {
  std::vector<XMonitor> out;
  std::istringstream in(run("xrandr --listmonitors"));
  std::string line;
  std::getline(in, line);  // "Monitors: N"
  while (std::getline(in, line)) {
    XMonitor m;
    char flags[8] = "", name[64] = "";
    int mmw = 0, mmh = 0;
    if (std::sscanf(line.c_str(), " %*d: %7[+*]%63s %d/%dx%d/%d+%d+%d", flags, name, &m.w, &mmw, &m.h, &mmh, &m.x,
                    &m.y) != 8) {
      continue;
    }
    m.name = name;
    m.primary = std::string(flags).find('*') != std::string::npos;
    out.push_back(m);
  }
  // A server that names no primary output (Xvfb): GDK takes the first.
  if (!out.empty() && std::none_of(out.begin(), out.end(), [](auto& m) { return m.primary; })) out[0].primary = true;
  return out;
}

// The server's entry of a screen, by output name (xrandr lists the primary
// first; GDK keeps the outputs' order).
const XMonitor* server_entry(const Screen& s, const std::vector<XMonitor>& x) {
  for (const XMonitor& m : x) {
    if (m.name == s.device) return &m;
  }
  return nullptr;
}

bool same_as_server(const std::vector<Screen>& s, const std::vector<XMonitor>& x) {
  if (s.size() != x.size()) return false;
  for (const Screen& screen : s) {
    const XMonitor* m = server_entry(screen, x);
    const PixelRect& p = screen.pixels;
    if (!m || p.left != m->x || p.top != m->y || p.width() != m->w || p.height() != m->h ||
        screen.primary != m->primary) {
      return false;
    }
  }
  return true;
}

// GDK hears of a change through the X event queue: run the loop until its
// list matches the server's.
std::vector<Screen> screens_once_settled() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto want = xrandr_monitors();
  std::vector<Screen> s;
  do {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    s = enumerate_screens();
    if (same_as_server(s, want)) break;
    g_usleep(20000);
  } while (std::chrono::steady_clock::now() < deadline);
  return s;
}

class Screens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
  }
};

class TwoMonitors : public Screens {};

}  // namespace

TEST_F(Screens, ListedAsTheServerHasThem) {
  auto want = xrandr_monitors();
  ASSERT_FALSE(want.empty());
  auto screens = screens_once_settled();
  ASSERT_TRUE(same_as_server(screens, want));
  auto json = peer::Json::parse(screens_json(screens));
  ASSERT_TRUE(json);
  ASSERT_EQ(json->size(), want.size());
  const char* gdk_scale = std::getenv("GDK_SCALE");
  const int scale = gdk_scale && *gdk_scale ? std::atoi(gdk_scale) : 1;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const XMonitor& m = *server_entry(screens[i], want);
    SCOPED_TRACE(m.name);
    const peer::Json& j = (*json)[i];
    EXPECT_EQ(j["id"].as_number(), double(i));
    EXPECT_EQ(j["uid"].as_string(), m.name);
    EXPECT_EQ(j["name"].as_string(), m.name);
    EXPECT_EQ(j["primary"].as_bool(), m.primary);
    EXPECT_FALSE(j["internal"].as_bool());
    // GDK_SCALE (ctest gdk_e2e_scale2) scales every monitor: the pixels
    // stay the server's, the points shrink.
    EXPECT_EQ(j["scale"].as_number(), scale);
    EXPECT_EQ(j["pixels"]["width"].as_number(), m.w);
    EXPECT_EQ(j["pixels"]["height"].as_number(), m.h);
    EXPECT_EQ(j["width"].as_number(), m.w / scale);
    EXPECT_EQ(j["height"].as_number(), m.h / scale);
    // The work area lies within the monitor.
    const peer::Json& v = j["pixels"]["visible"];
    EXPECT_GE(v["x"].as_number(), 0);
    EXPECT_GE(v["y"].as_number(), 0);
    EXPECT_LE(v["x"].as_number() + v["width"].as_number(), m.w);
    EXPECT_LE(v["y"].as_number() + v["height"].as_number(), m.h);
    EXPECT_GT(v["width"].as_number(), 0);
  }
}

TEST_F(TwoMonitors, PointLayoutFollowsTheArrangement) {
  if (!e2e::two_monitor_session()) GTEST_SKIP() << "needs the two-monitor session (VELMOR_SESSION_MONITORS=2)";
  struct Case {
    const char* xrandr;
    std::vector<std::array<int, 2>> origins;  // point origins, DUMMY0 then DUMMY1
    int primary;
  } cases[] = {
      {"--output DUMMY0 --pos 0x0 --output DUMMY1 --pos 1280x0", {{0, 0}, {1280, 0}}, 0},
      {"--output DUMMY0 --pos 0x0 --output DUMMY1 --pos 100x800", {{0, 0}, {100, 800}}, 0},
      // The primary away from the desktop's origin still anchors at its
      // pixels; the other is laid out from it.
      {"--output DUMMY0 --pos 1024x0 --output DUMMY1 --pos 0x0", {{1024, 0}, {0, 0}}, 0},
      {"--output DUMMY0 --pos 0x768 --output DUMMY1 --pos 0x0", {{0, 768}, {0, 0}}, 0},
      // A gap: placed alone at its own pixels.
      {"--output DUMMY0 --pos 0x0 --output DUMMY1 --pos 1400x100", {{0, 0}, {1400, 100}}, 0},
      {"--output DUMMY0 --pos 0x0 --output DUMMY1 --pos 1280x0 --primary", {{0, 0}, {1280, 0}}, 1},
      {"--output DUMMY1 --off", {{0, 0}}, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.xrandr);
    ASSERT_EQ(std::system((std::string("xrandr ") + c.xrandr).c_str()), 0);
    auto screens = screens_once_settled();
    ASSERT_TRUE(same_as_server(screens, xrandr_monitors()));
    ASSERT_EQ(screens.size(), c.origins.size());
    for (std::size_t i = 0; i < screens.size(); ++i) {
      EXPECT_EQ(screens[i].device, i == 0 ? "DUMMY0" : "DUMMY1");
      EXPECT_EQ((std::array{screens[i].x, screens[i].y}), c.origins[i]) << "screen " << i;
      EXPECT_EQ(screens[i].primary, int(i) == c.primary) << "screen " << i;
    }
    // A point on the shared edge belongs to the screen right of or below it.
    if (screens.size() == 2 && screens[1].x == screens[0].x + screens[0].width) {
      EXPECT_EQ(screen_at_point(screens, screens[1].x, screens[1].y + 10), 1u);
    }
  }
  // Back as the session started.
  EXPECT_EQ(std::system("xrandr --output DUMMY0 --primary --pos 0x0 --output DUMMY1 --mode velmor-1024x768 "
                        "--pos 1280x0"),
            0);
  EXPECT_EQ(screens_once_settled().size(), 2u);
}

namespace {

// A monitor's EDID: maker DEL, product A0B1, serial "SN42", name "VELMOR TEST".
constexpr const char* kEdidHex =
    "00ffffffffffff0010acb1a00000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000011d0000000000000000"
    "0000000000000000000000ff00534e34320a2020202020202020000000fc0056"
    "454c4d4f5220544553540a200000000000000000000000000000000000000070";

}  // namespace

TEST_F(TwoMonitors, NamesFromTheMonitorsEdid) {
  if (!e2e::two_monitor_session()) GTEST_SKIP() << "needs the two-monitor session (VELMOR_SESSION_MONITORS=2)";
  ASSERT_TRUE(set_output_edid("DUMMY1", kEdidHex));
  auto screens = screens_once_settled();
  set_output_edid("DUMMY1", "");
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[1].device, "DUMMY1");
  EXPECT_EQ(screens[1].uid, "DEL-A0B1-SN42");
  EXPECT_EQ(screens[1].name, "VELMOR TEST");
  EXPECT_EQ(screens[0].uid, "DUMMY0");  // no EDID: the connector
  EXPECT_EQ(screens[0].name, "DUMMY0");
  auto json = peer::Json::parse(screens_json(screens));
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)[1]["name"].as_string(), "VELMOR TEST");

  screens = screens_once_settled();
  EXPECT_EQ(screens[1].name, "DUMMY1");
}
