/*
 * Checks how window command text becomes an operation, its arguments and finally pixel
 * coordinates, all on plain values without opening a window. A command is first matched against an
 * ordered table, then the argument text it yields goes to a parser for that operation. The
 * placement tests share one two-monitor layout whose scales differ, so mixing up points and pixels
 * gives wrong numbers. The chrome tests at the end cover which window decorations a line of fields
 * changes.
 */
#include "windows/window_ops.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmor;

namespace {

// The enum value indexes the array, so the names must follow the order of WinOp. The assertion
// catches an added or removed value, but not two that swapped places.
const char* name(WinOp op) {
  static const char* names[] = {"geom", "hide", "show", "center", "minimize", "restore", "zoom", "minsize",
                                "zoomfactor", "fullscreen", "fullscreen_other", "ontop", "resizable",
                                "clickthrough", "level", "pos", "spos", "pxsize", "fsscreen", "onscreen",
                                "rescue", "hideonclose", "presence"};
  static_assert(std::size(names) == static_cast<std::size_t>(WinOp::count_));
  return names[static_cast<int>(op)];
}

// A 1920x1080 monitor at scale 1 with a 40-pixel panel at the bottom, and
// to its right a 2560x1440 monitor at scale 2 (1280x720 points).
std::vector<Screen> two_screens() {
  Screen a;
  a.pixels = {0, 0, 1920, 1080};
  a.work = {0, 0, 1920, 1040};
  a.width = 1920;
  a.height = 1080;
  a.primary = true;
  Screen b;
  // Right and bottom are edges, not sizes: 1920 + 2560 = 4480. The width and height set below are
  // in points, so 2560 pixels at scale 2 become 1280.
  b.pixels = {1920, 0, 4480, 1440};
  b.work = {1920, 0, 4480, 1440};
  b.scale = 2;
  b.x = 1920;
  b.width = 1280;
  b.height = 720;
  return {a, b};
}

// An empty result turns into "none", so one string comparison covers both a position and its
// absence.
std::string str(std::optional<PixelPoint> p) {
  return p ? std::to_string(p->x) + "," + std::to_string(p->y) : "none";
}

}  // namespace

// Exact rows hand back the whole command as the argument, prefix rows only what follows the
// prefix. "show 0" therefore yields " 0" with its space, because that prefix is "show", while
// "zoomfactor 1.5" yields "1.5". Row order matters: on the main window "fullscreen 1" must meet
// its own row before the general fullscreen prefix, which takes "fullscreenx".
TEST(WinOpTable, FirstMatchingRowDecides) {
  struct Case {
    const char* op;
    bool main;
    const char* want;  // row name, or "none"
    const char* arg;
  } cases[] = {
      {"geom 1", false, "geom", "geom 1"},
      {"geom 0", true, "geom", "geom 0"},
      {"geom 2", true, "none", ""},
      {"geom", true, "none", ""},
      {"hide", true, "hide", "hide"},
      {"hidewin", false, "hide", "hidewin"},
      {"hide ", true, "none", ""},  // exact rows take no arguments
      {"show", true, "show", ""},
      {"show 0", false, "show", " 0"},
      {"showanything", true, "show", "anything"},
      {"center", true, "center", "center"},
      {"centre", true, "none", ""},
      {"minsize 300", true, "minsize", "300"},  // matches; its argument then fails
      {"minsize", true, "none", ""},
      {"zoom", true, "zoom", "zoom"},
      {"zoomfactor 1.5", true, "zoomfactor", "1.5"},
      // The main window's own fullscreen state; every other window maximises.
      {"fullscreen", true, "fullscreen", "fullscreen"},
      {"fullscreen 1", true, "fullscreen", "1"},
      {"fullscreen", false, "fullscreen_other", ""},
      {"fullscreen 0", false, "fullscreen_other", " 0"},
      {"fullscreenx", true, "fullscreen_other", "x"},
      // Main-only rows do nothing elsewhere and do not fall through.
      {"clickthrough 1", true, "clickthrough", "1"},
      {"clickthrough 1", false, "none", ""},
      {"hideonclose 1", false, "none", ""},
      {"presence 0", false, "none", ""},
      {"presence 0", true, "presence", "0"},
      {"level desktop", false, "level", "desktop"},
      {"spos 1 10 20 px", false, "spos", "1 10 20 px"},
      {"pos 1 2", false, "pos", "1 2"},
      {"onscreen", false, "onscreen", "onscreen"},
      {"rescue 0", false, "rescue", "0"},
      {"", true, "none", ""},
      {"GEOM 1", true, "none", ""},
  };
  for (const auto& c : cases) {
    auto m = match_winop(c.op, c.main);
    SCOPED_TRACE(std::string(c.op) + (c.main ? " (main)" : " (other)"));
    EXPECT_STREQ(m ? name(m->op) : "none", c.want);
    // Rows expecting "none" have no argument to compare, so their last column is only a filler.
    if (m) {
      EXPECT_EQ(m->arg, c.arg);
    }
  }
}

// A parser refuses by returning an empty optional, so a malformed argument can't pass for a real
// zero: "0x0" reads as 0,0 but "300" gives nothing.
TEST(WinOpArguments, ReadOrRefused) {
  auto pair = [](std::optional<IntPair> p) {
    return p ? std::to_string(p->a) + "," + std::to_string(p->b) : "none";
  };
  EXPECT_EQ(pair(parse_minsize("300x200")), "300,200");
  EXPECT_EQ(pair(parse_minsize("0x0")), "0,0");
  EXPECT_EQ(pair(parse_minsize("300")), "none");
  EXPECT_EQ(pair(parse_minsize("x200")), "none");
  EXPECT_EQ(pair(parse_int_pair("-10 20")), "-10,20");
  EXPECT_EQ(pair(parse_int_pair("10")), "none");
  EXPECT_EQ(pair(parse_int_pair("a b")), "none");

  EXPECT_EQ(parse_zoom_factor("1.25"), 1.25);
  // A zoom factor must be finite and above zero. NaN and infinity are listed because a number
  // parser may accept those words.
  for (const char* bad : {"0", "-1", "abc", "", "nan", "inf"}) EXPECT_FALSE(parse_zoom_factor(bad)) << bad;

  EXPECT_EQ(parse_screen_index("1"), 1);
  EXPECT_FALSE(parse_screen_index("one"));

  // The order is screen index, x, y, then an optional unit. Coordinates keep their fraction here;
  // rounding comes later, in spos_target.
  auto spos = parse_spos("1 10.5 -20 px");
  ASSERT_TRUE(spos);
  EXPECT_EQ(spos->screen, 1);
  EXPECT_EQ(spos->x, 10.5);
  EXPECT_EQ(spos->y, -20);
  EXPECT_TRUE(spos->pixels);
  EXPECT_FALSE(parse_spos("0 1 2")->pixels);      // points by default
  EXPECT_FALSE(parse_spos("0 1 2 pxx")->pixels);  // three characters read: "pxx"
  EXPECT_FALSE(parse_spos("0 1"));
}

// Two words share the level above, and an unknown word falls back to normal instead of being
// refused.
TEST(WinOpArguments, Levels) {
  EXPECT_EQ(level_of("floating"), Level::above);
  EXPECT_EQ(level_of("overlay"), Level::above);
  EXPECT_EQ(level_of("desktop"), Level::below);
  EXPECT_EQ(level_of("normal"), Level::normal);
  EXPECT_EQ(level_of("sideways"), Level::normal);
}

// The screen with the largest overlap wins. From 1800 to 2200 the rectangle has 120 pixel columns
// on the left screen and 280 on the right; from 1820 to 2020 it has 100 on each, and the lower
// index wins.
TEST(Placement, ScreenOfARectangle) {
  auto s = two_screens();
  EXPECT_EQ(screen_of_rect(s, {100, 100, 900, 700}), 0u);
  EXPECT_EQ(screen_of_rect(s, {1800, 0, 2200, 300}), 1u);  // more of it on the right
  EXPECT_EQ(screen_of_rect(s, {1820, 0, 2020, 300}), 0u);  // equal halves: the first
  EXPECT_EQ(screen_of_rect(s, {9000, 0, 9100, 100}), 1u);  // on none: the nearest
  EXPECT_EQ(screen_of_rect(s, {-500, 2000, -400, 2100}), 0u);
  EXPECT_FALSE(screen_of_rect({}, {0, 0, 10, 10}));
}

TEST(Placement, CentreAndFit) {
  PixelRect work{0, 0, 1920, 1040};
  // (1920 - 801) / 2 = 559 and (1040 - 601) / 2 = 219, both rounded down from a half.
  EXPECT_EQ(str(centered_in(work, 801, 601)), "559,219");  // integer division
  EXPECT_EQ(str(centered_in({1920, 0, 4480, 1440}, 600, 400)), "2900,520");
  // Each axis is handled alone: the width of 3000 is cut to 1920, while the height of 500 stays
  // and is centred at (1040 - 500) / 2 = 270.
  PixelRect fit = fit_in(work, 3000, 500);
  EXPECT_EQ(fit.left, 0);
  EXPECT_EQ(fit.width(), 1920);
  EXPECT_EQ(fit.top, 270);
  EXPECT_EQ(fit.height(), 500);
}

// The position comes in points but the window size in pixels, so the size is divided by the
// window's scale before overlaps are compared. For x = 1900 the right screen wins, and the pixel
// is 1920 + (1900 - 1920) * 2 = 1880. Positions off every screen are converted but not pulled
// back.
TEST(Placement, PosPicksTheScreenTheWindowLandsOnMost) {
  auto s = two_screens();
  struct Case {
    int x, y, w, h;
    double scale;
    std::size_t screen;
    const char* pixel;
  } cases[] = {
      {100, 100, 800, 600, 1, 0, "100,100"},
      // 20 points on the left screen, 780 on the right: the right one, whose
      // pixels are counted from its own left edge at its scale.
      {1900, 100, 800, 600, 1, 1, "1880,200"},
      {1000, 100, 800, 600, 1, 0, "1000,100"},
      // Off every screen: the one nearest to the point.
      {5000, 100, 800, 600, 1, 1, "8080,200"},
      {-3000, -3000, 100, 100, 1, 0, "-3000,-3000"},
      // A window at scale 2 is half as large in points.
      {1500, 0, 1000, 400, 2, 0, "1500,0"},
  };
  for (const auto& c : cases) {
    auto t = pos_target(s, c.x, c.y, c.w, c.h, c.scale);
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->screen, c.screen);
    EXPECT_EQ(str(t->pixel), c.pixel);
  }
  EXPECT_FALSE(pos_target({}, 0, 0, 100, 100, 1));
}

TEST(Placement, SposAndThePreMove) {
  auto s = two_screens();
  auto spos = [&](SposArgs a) {
    auto t = spos_target(s, a);
    return t ? std::to_string(t->screen) + ":" + str(t->pixel) : "none";
  };
  // Points are multiplied by the target's scale, 1920 + 10 * 2 = 1940; with the pixel flag the
  // offset is added as it is, giving 1930.
  EXPECT_EQ(spos({1, 10, 20, false}), "1:1940,40");
  EXPECT_EQ(spos({1, 10, 20, true}), "1:1930,20");
  // Pixel offsets round to the nearest whole number: 0.25 to 0 and 0.75 to 1.
  EXPECT_EQ(spos({1, 0.25, 0.75, true}), "1:1920,1");
  EXPECT_EQ(spos({0, -5, 5, false}), "0:-5,5");
  EXPECT_FALSE(spos_target(s, {2, 0, 0, false}));
  EXPECT_FALSE(spos_target(s, {-1, 0, 0, false}));
  EXPECT_FALSE(spos_target({two_screens()[0]}, {1, 10, 20, true}));  // one screen: nothing

  // Onto a screen of another scale the window first lands wholly on it.
  EXPECT_EQ(str(premove_position(1, s[1], {4400, 1400}, 800, 600)), "3680,840");
  EXPECT_EQ(str(premove_position(1, s[1], {0, -50}, 800, 600)), "1920,0");
  EXPECT_EQ(str(premove_position(2, s[1], {4400, 1400}, 800, 600)), "none");
  // Scales 1.005 and 1 count as equal, so tiny differences cause no extra move.
  EXPECT_EQ(str(premove_position(1.005, s[0], {4400, 1400}, 800, 600)), "none");
}

// A window is moved only when too little of it shows in a work area: a 30-pixel strip is enough,
// 20 or 23 pixels are not. The move is the shortest one that brings it inside, axis by axis. The
// window only on the panel keeps x = 100 and gets y = 1040 - 600 = 440. One larger than the work
// area goes to its top left corner.
TEST(Placement, Rescue) {
  auto s = two_screens();
  struct Case {
    const char* what;
    PixelRect r;
    const char* to;
  } cases[] = {
      {"inside", {100, 100, 900, 700}, "none"},
      {"30 pixels left in the work area", {-770, 100, 30, 700}, "none"},
      {"30 pixels above the panel", {100, 1010, 900, 1610}, "none"},
      {"a 20-pixel strip", {-780, 100, 20, 700}, "0,100"},
      {"only on the panel", {100, 1045, 900, 1645}, "100,440"},
      {"23 by 400 on the right edge", {4457, 100, 5257, 500}, "3680,100"},
      {"off every monitor, nearest the right", {6000, 2000, 6800, 2600}, "3680,840"},
      {"covering the whole work area", {-100, -100, 2500, 1300}, "none"},
      {"off and larger than the work area", {-2700, -100, -100, 1300}, "0,0"},
  };
  for (const auto& c : cases) EXPECT_EQ(str(rescue_position(s, c.r)), c.to) << c.what;
  EXPECT_EQ(str(rescue_position({}, {0, 0, 10, 10})), "none");
}

TEST(Chrome, FieldsLeaveEmptyAspectsAlone) {
  auto c = read_chrome({"0", "", "1", "", "", "", ""});
  EXPECT_EQ(c.title_bar, false);
  // An unset optional tests as false, so this checks that no controls were given, not that they
  // were all off.
  EXPECT_FALSE(c.controls);
  EXPECT_EQ(c.transparent, true);
  EXPECT_FALSE(c.square);
  EXPECT_FALSE(c.menu_bar);
  // The menu bar field itself is empty, so another filled field is enough to count as touching it.
  // Controls alone are not, as the last case shows.
  EXPECT_TRUE(c.menu_bar_touched());

  c = read_chrome({"", "", "", "", "", "", "0"});  // only the menu bar, hidden
  EXPECT_FALSE(c.title_bar);
  EXPECT_FALSE(c.transparent);
  EXPECT_EQ(c.menu_bar, false);

  c = read_chrome({"yes", "all", "no", "window", "1", "x", "1"});
  EXPECT_EQ(c.title_bar, true);
  EXPECT_EQ(c.transparent, false);
  EXPECT_TRUE(c.backdrop);
  EXPECT_EQ(c.square, true);
  EXPECT_EQ(c.menu_bar, true);

  c = read_chrome({"", "none"});  // short lines read as empty fields
  EXPECT_FALSE(c.menu_bar_touched());
  EXPECT_FALSE(c.controls->closable());
}

TEST(Chrome, WindowControls) {
  struct Case {
    const char* text;
    bool closable, minimize, maximize;
  } cases[] = {
      {"all", true, true, true},
      {"none", false, false, false},
      {"close,minimize", true, true, false},
      {"maximize", true, false, true},  // the close button comes with any control
      {"close", true, false, false},
      {"nothing", false, false, false},
  };
  for (const auto& c : cases) {
    auto w = read_window_controls(c.text);
    EXPECT_EQ(w.closable(), c.closable) << c.text;
    EXPECT_EQ(w.minimize, c.minimize) << c.text;
    EXPECT_EQ(w.maximize, c.maximize) << c.text;
  }
  // The first and third flags must both be true and the second false; each later line flips one of
  // them.
  EXPECT_TRUE(menu_bar_may_show(true, false, true));
  EXPECT_FALSE(menu_bar_may_show(true, true, true));  // transparent: never
  EXPECT_FALSE(menu_bar_may_show(false, false, true));
  EXPECT_FALSE(menu_bar_may_show(true, false, false));
}
