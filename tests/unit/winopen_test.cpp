/*
 * Checks how a tab-separated request to open a window is read, and how its position and size are
 * limited afterwards. Fields are found by position, and missing or unreadable ones take defaults.
 * The limits work in pixels on the rectangle around all screens, and an empty rectangle lifts the
 * upper ones.
 */
#include "windows/winopen.h"

#include <gtest/gtest.h>

#include "launcher/text.h"

namespace {

using velmor::PixelPoint;
using velmor::PixelRect;
using velmor::WinOpenRequest;

std::optional<WinOpenRequest> parse(std::string_view line) {
  // The fields are views into storage, so both are static to stay alive after the return. The next
  // call overwrites them; finish with one result before parsing another line.
  static std::vector<std::string_view> fields;
  static std::string storage;
  storage = line;
  velmor::split_fields(storage, fields);
  return velmor::parse_winopen(fields);
}

TEST(WinOpen, MainIdsOpenNothing) {
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("main\tpage.html"));
  EXPECT_TRUE(parse("Main"));  // ids are compared byte for byte
}

// An empty address becomes the bare file root, and the title falls back to the id.
TEST(WinOpen, OnlyAnIdGivesTheDefaults) {
  auto r = parse("w1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "w1");
  EXPECT_EQ(r->url, "file:///");
  EXPECT_EQ(r->title, "w1");
  EXPECT_EQ(r->width, 600);
  EXPECT_EQ(r->height, 400);
  EXPECT_FALSE(r->frameless || r->transparent || r->square_corners || r->has_position);
  EXPECT_TRUE(r->menu_bar);
  EXPECT_EQ(r->owner, "");
}

TEST(WinOpen, FieldsByPosition) {
  // Counting from 0, the size is field 3, transparency 6, x and y 10 and 11, the menu bar 12 and
  // the owner 14. Skipped fields still need their tabs.
  auto r = parse("w\thttps://example.com/a\tHello\t800x300\t0\t\t1\t\t\t\t-20\t35\t0\t\tmain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->url, "https://example.com/a");
  EXPECT_EQ(r->title, "Hello");
  EXPECT_EQ(r->width, 800);
  EXPECT_EQ(r->height, 300);
  EXPECT_TRUE(r->frameless);
  EXPECT_TRUE(r->transparent);
  EXPECT_TRUE(r->has_position);
  EXPECT_EQ(r->x, -20);
  EXPECT_EQ(r->y, 35);
  EXPECT_FALSE(r->menu_bar);
  EXPECT_EQ(r->owner, "main");
}

TEST(WinOpen, FieldRules) {
  struct Case {
    const char* line;
    std::string url;
    int w, h;
    bool frameless, position;
  } cases[] = {
      {"w\t/tmp/a b/\xc3\xa9.html", "file:///tmp/a%20b/%C3%A9.html", 600, 400, false, false},
      {"w\tC:\\pages\\x.html", "file:///C:/pages/x.html", 600, 400, false, false},
      {"w\tHTTP://upper.case", "file:///HTTP://upper.case", 600, 400, false, false},
      {"w\t\t\t800", "file:///", 800, 400, false, false},
      {"w\t\t\tbig", "file:///", 600, 400, false, false},
      {"w\t\t\t\t1\t\t\t\t1", "file:///", 600, 400, true, false},  // square corners are frameless
      {"w\t\t\t\t\t\t\t\t\t\t100", "file:///", 600, 400, false, false},  // x alone
      {"w\t\t\t\t\t\t\t\t\t\t\t100", "file:///", 600, 400, false, false},  // y alone
  };
  for (const auto& c : cases) {
    auto r = parse(c.line);
    ASSERT_TRUE(r) << c.line;
    EXPECT_EQ(r->url, c.url) << c.line;
    EXPECT_EQ(r->width, c.w) << c.line;
    EXPECT_EQ(r->height, c.h) << c.line;
    EXPECT_EQ(r->frameless, c.frameless) << c.line;
    EXPECT_EQ(r->has_position, c.position) << c.line;
  }
}

TEST(WinOpen, SixtyPixelsStayOnTheVirtualScreen) {
  const PixelRect one{0, 0, 1280, 800};
  const PixelRect left_of_primary{-1920, -200, 1280, 800};
  struct Case {
    PixelRect vs;
    PixelPoint in;
    // The outer width matters only at the left edge, where x may go down to 0 + 60 - 600 = -540.
    // On the right the limit is 1280 - 60 = 1220. The top may not rise above the screen at all, so
    // y runs from 0 to 740.
    int outer;
    PixelPoint out;
  } cases[] = {
      {one, {100, 100}, 600, {100, 100}},
      {one, {-5000, -5000}, 600, {-540, 0}},
      {one, {99999, 99999}, 600, {1220, 740}},
      {one, {1220, 740}, 600, {1220, 740}},
      {one, {-540, 0}, 600, {-540, 0}},
      {left_of_primary, {-99999, -99999}, 300, {-1920 + 60 - 300, -200}},
      {left_of_primary, {5000, 5000}, 300, {1280 - 60, 800 - 60}},
      {PixelRect{}, {99999, -99999}, 300, {99999, -99999}},  // no screens: as given
  };
  for (const auto& c : cases) {
    PixelPoint p = velmor::keep_on_virtual_screen(c.in, c.outer, c.vs);
    EXPECT_EQ(p.x, c.out.x) << c.in.x << "," << c.in.y;
    EXPECT_EQ(p.y, c.out.y) << c.in.x << "," << c.in.y;
  }
}

// The upper limit is the full span, 1280 - (-1920) = 3200 for two screens. The lower limit of 1
// holds even with no screens.
TEST(WinOpen, PageSizesStayWithinTheScreens) {
  struct Case {
    PixelRect vs;
    int w, h, out_w, out_h;
  } cases[] = {
      {{0, 0, 1280, 800}, 640, 400, 640, 400},
      {{0, 0, 1280, 800}, 99999, 99999, 1280, 800},
      {{-1920, 0, 1280, 1080}, 99999, 500, 3200, 500},
      {{0, 0, 1280, 800}, 0, -5, 1, 1},
      {{}, 99999, 0, 99999, 1},
  };
  for (const auto& c : cases) {
    // The clamp changes its arguments in place, so it works on copies and the failure text still
    // shows the input.
    int w = c.w, h = c.h;
    velmor::clamp_page_size(w, h, c.vs);
    EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h;
  }
}

}  // namespace
