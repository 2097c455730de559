/*
 * Builds screens from pixel rectangles and checks how they are placed on a shared desktop measured
 * in points, how they are written as JSON, named, and found from a position. layout_points fills
 * the point fields from pixels and scale, and the lookups and conversions in points rely on it
 * having run. Names and ids come either from strings passed to name_screen or from a monitor's
 * EDID block, which a helper here assembles byte by byte.
 */
#include "system/screens.h"

#include <gtest/gtest.h>

#include "velmor/json.h"

#include <array>
#include <clocale>

using namespace velmor;

namespace {

// Takes a size but stores edges, so right is left + w. The work area starts as the whole screen
// and the point fields are not filled here; layout_points has to do that.
Screen mon(int left, int top, int w, int h, double scale, bool primary = false) {
  Screen s;
  s.pixels = {left, top, left + w, top + h};
  s.work = s.pixels;
  s.scale = scale;
  s.primary = primary;
  return s;
}

// Expected position and size in points, compared with the fields that layout_points writes.
struct Placed {
  int x, y, width, height;
};

}  // namespace

// The primary is placed at its pixel origin divided by its scale. A screen sharing part of an edge
// with one already placed is attached to that edge, and its shift along the edge is divided by the
// scale of the placed screen: 300 pixels along a scale-2 primary become 150 points. Screens that
// no such chain reaches use their own origin over their own scale. With two primaries the last one
// anchors at 1000 / 2 = 500, and the first, 1000 points wide, ends up at 500 - 1000 = -500.
TEST(ScreenLayout, Arrangements) {
  struct Case {
    const char* what;
    std::vector<Screen> screens;
    std::vector<Placed> want;
  } cases[] = {
      {"one monitor", {mon(0, 0, 1920, 1080, 1, true)}, {{0, 0, 1920, 1080}}},
      {"right of a scale-2 primary",
       {mon(0, 0, 2560, 1440, 2, true), mon(2560, 0, 1920, 1080, 1)},
       {{0, 0, 1280, 720}, {1280, 0, 1920, 1080}}},
      {"left of a scale-2 primary",
       {mon(0, 0, 2560, 1440, 2, true), mon(-1920, 0, 1920, 1080, 1)},
       {{0, 0, 1280, 720}, {-1920, 0, 1920, 1080}}},
      {"above, shifted 300 px on a scale-2 primary",
       {mon(0, 0, 2560, 1440, 2, true), mon(300, -1080, 1920, 1080, 1)},
       {{0, 0, 1280, 720}, {150, -1080, 1920, 1080}}},
      {"below a scale-1 primary at scale 2",
       {mon(0, 0, 1920, 1080, 1, true), mon(100, 1080, 2560, 1440, 2)},
       {{0, 0, 1920, 1080}, {100, 1080, 1280, 720}}},
      {"vertical offset right of a scale-2 primary converts with the primary's scale",
       {mon(0, 0, 2560, 1440, 2, true), mon(2560, 401, 1920, 1080, 1)},
       {{0, 0, 1280, 720}, {1280, 201, 1920, 1080}}},  // lround(200.5) = 201
      {"a gap: placed at its own pixels over its own scale",
       {mon(0, 0, 1920, 1080, 1, true), mon(2000, 100, 2560, 1440, 2)},
       {{0, 0, 1920, 1080}, {1000, 50, 1280, 720}}},
      {"corner contact only is not touching",
       {mon(0, 0, 1000, 1000, 1, true), mon(1000, 1000, 1000, 1000, 2)},
       {{0, 0, 1000, 1000}, {500, 500, 500, 500}}},
      {"anchor is the last primary",
       {mon(0, 0, 1000, 800, 1, true), mon(1000, 0, 2000, 1600, 2, true)},
       {{-500, 0, 1000, 800}, {500, 0, 1000, 800}}},
      {"no primary: entry 0 anchors at its own origin",
       {mon(-1920, -200, 1920, 1080, 1), mon(0, 0, 2560, 1440, 2)},
       {{-1920, -200, 1920, 1080}, {0, 0, 1280, 720}}},
      {"negative origins: chain left of the primary through a scale-2 middle",
       {mon(0, 0, 1920, 1080, 1, true), mon(-2560, 0, 2560, 1440, 2), mon(-3840, 0, 1280, 1024, 1)},
       {{0, 0, 1920, 1080}, {-1280, 0, 1280, 720}, {-2560, 0, 1280, 1024}}},
      {"breadth first: reached through the second screen, offset with its scale",
       {mon(0, 0, 1920, 1080, 1, true), mon(1920, 0, 2560, 1440, 2), mon(2000, 1440, 1000, 1000, 1)},
       {{0, 0, 1920, 1080}, {1920, 0, 1280, 720}, {1960, 720, 1000, 1000}}},
      {"stacked three high",
       {mon(0, 1080, 1920, 1080, 1), mon(0, 0, 1920, 1080, 1, true), mon(0, 2160, 3840, 2160, 2)},
       {{0, 1080, 1920, 1080}, {0, 0, 1920, 1080}, {0, 2160, 1920, 1080}}},
      {"one monitor inside another's span (mirrored or overlapping): placed alone",
       {mon(0, 0, 3840, 2160, 2, true), mon(960, 540, 1920, 1080, 1)},
       {{0, 0, 1920, 1080}, {960, 540, 1920, 1080}}},
      {"narrow screen within the primary's height on the right",
       {mon(0, 0, 2560, 1440, 1, true), mon(2560, 200, 1080, 1920, 1)},
       {{0, 0, 2560, 1440}, {2560, 200, 1080, 1920}}},
      {"primary not at the desktop origin still anchors at its pixels",
       {mon(0, 0, 1920, 1080, 1), mon(1920, 0, 2560, 1440, 2, true)},
       {{-960, 0, 1920, 1080}, {960, 0, 1280, 720}}},
      {"a broken scale counts as 1", {mon(0, 0, 800, 600, 0, true)}, {{0, 0, 800, 600}}},
  };
  for (auto& c : cases) {
    layout_points(c.screens);
    // Must stop the test on a mismatch, since the loop below indexes screens by the length of the
    // expected list.
    ASSERT_EQ(c.screens.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const Screen& s = c.screens[i];
      const Placed& w = c.want[i];
      // Comparing arrays checks all four numbers at once. The outer parentheses are needed because
      // the macro would otherwise split its arguments at the commas inside the braces.
      EXPECT_EQ((std::array{s.x, s.y, s.width, s.height}), (std::array{w.x, w.y, w.width, w.height}))
          << c.what << ", screen " << i;
    }
  }
}

// With no screen to look up, the lookups return nothing, while the conversion still answers by
// treating one point as one pixel.
TEST(ScreenLayout, EmptyListIsLeftAlone) {
  std::vector<Screen> none;
  layout_points(none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(screens_json(none), "[]");
  EXPECT_FALSE(screen_at_point(none, 0, 0));
  EXPECT_FALSE(screen_of_pixel_point(none, 0, 0));
  auto p = desktop_point_to_pixels(none, 10.5, -3.5);
  EXPECT_EQ(p.scale, 1.0);
  EXPECT_EQ(p.pixel.x, 11);
  EXPECT_EQ(p.pixel.y, -4);  // halves away from zero
  auto v = virtual_screen(none);
  EXPECT_EQ(v.width(), 0);
}

// Compares whole text, so field order and the two decimals of scale are part of the contract. The
// visible area appears twice: in desktop points, and under "pixels" relative to the screen's own
// corner. That is why the second screen has visible x 1280 in the first and 0 in the other.
TEST(ScreenJson, ExactBytes) {
  std::vector<Screen> s = {mon(0, 0, 2560, 1440, 2, true), mon(2560, 0, 1920, 1080, 1)};
  // In points the panel is 64 / 2 = 32 high, leaving (1440 - 64) / 2 = 688.
  s[0].work = {0, 64, 2560, 1440};  // a top panel of 64 pixels
  s[1].work = {2560, 0, 2560 + 1920, 1080 - 41};
  s[0].device = "eDP-1";
  s[1].device = "HDMI-1";
  // With both strings empty, uid falls back to the connector, and the name to "Built-in display"
  // or the connector.
  name_screen(s[0], {}, {});
  name_screen(s[1], {}, {});
  layout_points(s);
  EXPECT_EQ(screens_json(s),
            "[{\"id\":0,\"uid\":\"eDP-1\",\"name\":\"Built-in display\",\"x\":0,\"y\":0,\"width\":1280,\"height\":720,"
            "\"visible\":{\"x\":0,\"y\":32,\"width\":1280,\"height\":688},\"scale\":2.00,\"primary\":true,"
            "\"internal\":true,\"pixels\":{\"width\":2560,\"height\":1440,\"visible\":{\"x\":0,\"y\":64,"
            "\"width\":2560,\"height\":1376}}},"
            "{\"id\":1,\"uid\":\"HDMI-1\",\"name\":\"HDMI-1\",\"x\":1280,\"y\":0,\"width\":1920,\"height\":1080,"
            "\"visible\":{\"x\":1280,\"y\":0,\"width\":1920,\"height\":1039},\"scale\":1.00,\"primary\":false,"
            "\"internal\":false,\"pixels\":{\"width\":1920,\"height\":1080,\"visible\":{\"x\":0,\"y\":0,"
            "\"width\":1920,\"height\":1039}}}]");
}

TEST(ScreenJson, NamesAreQuotedAndScaleIgnoresTheLocale) {
  std::vector<Screen> s = {mon(0, 0, 1500, 1000, 1.25, true)};
  s[0].device = "DP-\"2\"\n";
  name_screen(s[0], "id\\with\tbytes", "Dell \xc3\xa9");
  layout_points(s);
  // A decimal comma locale must not leak into the JSON.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer refers to.
  std::string saved = old ? old : "C";
  // If this locale is not installed, the call changes nothing and the text is written under the
  // previous one.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  std::string text = screens_json(s);
  // Restored before the first assertion, because a failing ASSERT leaves the function and the
  // changed locale would reach later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  auto j = peer::Json::parse(text);
  ASSERT_TRUE(j) << text;
  EXPECT_EQ((*j)[0]["uid"].as_string(), "id\\with\tbytes");
  EXPECT_EQ((*j)[0]["name"].as_string(), "Dell \xc3\xa9");
  EXPECT_EQ((*j)[0]["width"].as_number(), 1200);
  // Searched in the raw text, comma included, to pin the decimal point and the digits as written.
  EXPECT_NE(text.find("\"scale\":1.25,"), std::string::npos) << text;
}

// A given stable id wins over the connector as uid, and a given friendly name wins over both
// fallbacks. Whether a screen is internal depends on the connector alone, so "LVDS1" stays
// internal even when it is called "Panel".
TEST(ScreenNames, FromTheConnector) {
  struct Case {
    const char* device;
    const char* stable;
    const char* friendly;
    const char* uid;
    const char* name;
    bool internal;
  } cases[] = {
      {"eDP-1", "", "", "eDP-1", "Built-in display", true},
      {"LVDS1", "", "Panel", "LVDS1", "Panel", true},
      {"DSI-1", "", "", "DSI-1", "Built-in display", true},
      {"DP-2", "edid:DEL-1234", "DELL U2720Q", "edid:DEL-1234", "DELL U2720Q", false},
      {"HDMI-A-1", "", "", "HDMI-A-1", "HDMI-A-1", false},
      {"DUMMY0", "", "", "DUMMY0", "DUMMY0", false},
      {"edp-1", "", "", "edp-1", "edp-1", false},  // connector names are case-sensitive
  };
  for (auto& c : cases) {
    Screen s;
    s.device = c.device;
    name_screen(s, c.stable, c.friendly);
    EXPECT_EQ(s.uid, c.uid) << c.device;
    EXPECT_EQ(s.name, c.name) << c.device;
    EXPECT_EQ(s.internal, c.internal) << c.device;
  }
}

TEST(ScreenLookup, PointsOnEdgesGapsAndOutside) {
  // Primary 1280x720 points (scale 2) with a 1920x1080 screen to its right,
  // and a third one far off with a gap.
  std::vector<Screen> s = {mon(0, 0, 2560, 1440, 2, true), mon(2560, 0, 1920, 1080, 1),
                           mon(6000, 0, 1000, 1000, 1)};
  // The third screen touches neither of the others, so it lands at 6000 / 1 = 6000. In points the
  // screens then cover x from 0 to 1280, 1280 to 3200 and 6000 to 7000.
  layout_points(s);
  // Left and top edges belong to a screen, right and bottom ones do not. A point in no screen
  // takes the nearest: 5500 is 2300 from screen 1 but only 500 from screen 2.
  struct Case {
    double x, y;
    std::size_t want;
  } cases[] = {
      {0, 0, 0},
      {1279.9, 719.9, 0},
      {1280, 0, 1},      // the shared edge belongs to the screen on the right
      {1280, 719, 1},
      {100, 720, 0},     // below the primary: nearest
      {-5000, -5000, 0}, // far up-left
      {3199, 1079, 1},
      {3200, 10, 1},     // right edge of screen 1 is outside it; still nearest
      {5500, 10, 2},     // closer to the far screen
      {4600, 10, 1},     // tie between 1 (dist 1400) and 2 (dist 1400): earlier wins
  };
  for (auto& c : cases) {
    auto i = screen_at_point(s, c.x, c.y);
    ASSERT_TRUE(i) << c.x << "," << c.y;
    EXPECT_EQ(*i, c.want) << c.x << "," << c.y;
  }
}

// The second screen sits left of the primary, 100 pixels down, which is 100 / 2 = 50 points by the
// primary's scale. Its pixel and point origins therefore differ in y, which the conversions below
// depend on.
TEST(ScreenLookup, PixelPointsAndConversions) {
  std::vector<Screen> s = {mon(0, 0, 2560, 1440, 2, true), mon(-1920, 100, 1920, 1080, 1)};
  layout_points(s);
  EXPECT_EQ(*screen_of_pixel_point(s, 2559, 1439), 0u);
  EXPECT_EQ(*screen_of_pixel_point(s, -1, 500), 1u);
  EXPECT_EQ(*screen_of_pixel_point(s, -1, 50), 0u);      // nearer the primary's left edge than screen 1's top
  EXPECT_EQ(*screen_of_pixel_point(s, -3000, 5000), 1u);  // nearest
  // The smallest rectangle around both screens, in pixels; the bottom is the primary's 1440, as
  // the other ends at 100 + 1080 = 1180.
  auto v = virtual_screen(s);
  EXPECT_EQ((std::array{v.left, v.top, v.right, v.bottom}), (std::array{-1920, 0, 2560, 1440}));

  auto p = points_to_pixels(s[0], 100.25, 50.5);
  EXPECT_EQ(p.x, 201);  // 200.5 rounds away from zero
  EXPECT_EQ(p.y, 101);
  // The point is first made relative to its screen, then scaled, then moved to that screen's pixel
  // origin: y is 60 - 50 = 10, times 1, plus 100 = 110.
  auto d = desktop_point_to_pixels(s, -10, 60);
  EXPECT_EQ(d.scale, 1.0);
  EXPECT_EQ(s[1].x, -1920);
  EXPECT_EQ(s[1].y, 50);
  EXPECT_EQ(d.pixel.x, -10);
  EXPECT_EQ(d.pixel.y, 110);
  auto e = desktop_point_to_pixels(s, 640, 360);
  EXPECT_EQ(e.scale, 2.0);
  EXPECT_EQ(e.pixel.x, 1280);
  EXPECT_EQ(e.pixel.y, 720);
}

namespace {

// An EDID base block: maker DEL, product 0xA0B1, the given serial number
// and display descriptors (tag, text), checksummed.
std::string edid(unsigned long serial_number, std::vector<std::pair<unsigned char, std::string>> descriptors) {
  // Bytes not set below stay zero, including the leading bytes that mark a slot as a display
  // descriptor rather than a timing.
  std::string e(128, '\0');
  const unsigned char header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  for (int i = 0; i < 8; ++i) e[i] = static_cast<char>(header[i]);
  e[8] = 0x10;
  // Three letters of five bits each, high byte first, with A as 1: 0x10ac holds 4, 5 and 12, which
  // is DEL.
  e[9] = static_cast<char>(0xac);
  e[10] = static_cast<char>(0xb1);
  // The product code is stored low byte first, unlike the maker, so b1 a0 reads as A0B1.
  e[11] = static_cast<char>(0xa0);
  for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<char>((serial_number >> (8 * i)) & 0xff);
  // The first 18-byte slot holds a detailed timing (non-zero clock).
  e[54] = 0x01;
  e[55] = 0x1d;
  // The second slot, after 54 + 18. Slots at 72, 90 and 108 remain before byte 126, so a caller
  // may pass at most three descriptors.
  std::size_t at = 72;
  for (auto& [tag, text] : descriptors) {
    e[at + 3] = static_cast<char>(tag);
    // The text field has 13 bytes. Longer text is cut, shorter text ends in a line feed and is
    // then filled with spaces, and text of exactly 13 gets no line feed, so a reader must also
    // stop at the field's end.
    std::string t = text.substr(0, 13);
    if (t.size() < 13) t += '\n';
    t.resize(13, ' ');
    e.replace(at + 5, 13, t);
    at += 18;
  }
  unsigned sum = 0;
  for (int i = 0; i < 127; ++i) sum += static_cast<unsigned char>(e[i]);
  // Makes all 128 bytes add up to a multiple of 256. The outer remainder handles a sum that
  // already is one, where 256 - 0 would not fit a byte.
  e[127] = static_cast<char>((256 - sum % 256) % 256);
  return e;
}

}  // namespace

// The uid is maker, product in hex, then a serial. Serial text (tag 0xff) wins over the number:
// the first case stores 7 but reports ABC123. A number of 0 counts as no serial, so the connector
// is appended after "@" instead. The name comes from tag 0xfc and is empty without it.
TEST(ScreenNames, FromTheEdid) {
  struct Case {
    const char* what;
    std::string edid;
    const char* uid;
    const char* name;
  } cases[] = {
      {"name and serial text", edid(7, {{0xff, "ABC123"}, {0xfc, "DELL U2720Q"}}), "DEL-A0B1-ABC123", "DELL U2720Q"},
      {"numeric serial only", edid(12345, {{0xfc, "DELL P2419H"}}), "DEL-A0B1-12345", "DELL P2419H"},
      {"no serial: the connector keeps two alike apart", edid(0, {{0xfc, "LCD"}}), "DEL-A0B1@DP-1", "LCD"},
      {"no name", edid(0, {{0xfd, "range limits"}}), "DEL-A0B1@DP-1", ""},
      {"a full 13-byte name without line feed", edid(0, {{0xfc, "ABCDEFGHIJKLMNOP"}}), "DEL-A0B1@DP-1",
       "ABCDEFGHIJKLM"},
      {"control and high bytes are dropped", edid(0, {{0xfc, "Caf\xc3\xa9\x01 X"}}), "DEL-A0B1@DP-1", "Caf X"},
  };
  for (auto& c : cases) {
    auto id = identity_of_edid(c.edid, "DP-1");
    ASSERT_TRUE(id) << c.what;
    EXPECT_EQ(id->uid, c.uid) << c.what;
    EXPECT_EQ(id->name, c.name) << c.what;
  }
  // With a second (extension) block after the base block.
  EXPECT_TRUE(identity_of_edid(edid(1, {}) + std::string(128, '\0'), "x"));
}

TEST(ScreenNames, BrokenEdidsAreNotRead) {
  std::string good = edid(1, {{0xfc, "NAME"}});
  std::string bad_sum = good;
  // Flips one bit outside the header without updating byte 127, so only the checksum can reject
  // this block.
  bad_sum[100] ^= 1;
  std::string bad_header = good;
  bad_header[0] = 1;
  // Header byte 0 went up by one, so taking one off here keeps the total. The block then fails on
  // its header alone, not on the sum.
  bad_header[127] = static_cast<char>(bad_header[127] - 1);  // checksum still right
  // The shortened block lacks just its last byte, which checks that length is tested before the
  // checksum is read.
  for (const std::string& e : {std::string(), good.substr(0, 127), bad_sum, bad_header}) {
    EXPECT_FALSE(identity_of_edid(e, "DP-1")) << e.size();
  }
}
