// Minimum window sizes: the hints a minimum becomes, and its suspension
// while the window is smaller than it (set above the present size, or after
// a resize the backend ordered).
#include <gtest/gtest.h>

#include "windows/min_size.h"

namespace velmor {
namespace {

// 400x300 content under a 10x30 frame (GTK units), at scale 1 or 2.
WindowExtent extent(int outer_w, int outer_h, int scale = 1) { return {outer_w * scale, outer_h * scale, 10, 30, scale}; }

TEST(MinSize, HintsAreTheContentShareOfTheOuterMinimum) {
  struct Case {
    MinSize min;
    int scale;
    MinHints want;
  } cases[] = {
      {{500, 400}, 1, {true, 490, 370}},
      {{500, 400}, 2, {true, 490, 370}},  // points, whatever the scale
      {{500, 0}, 1, {true, 490, 1}},      // only a width
      {{0, 400}, 1, {true, 1, 370}},
      {{5, 20}, 1, {true, 1, 1}},  // smaller than the frame
      {{0, 0}, 1, {}},             // no minimum: no hints
      {{-3, 0}, 1, {}},
  };
  for (const Case& c : cases) {
    MinSizeState s;
    WindowExtent e = extent(800, 600, c.scale);
    s.minimum_set(c.min, e);
    EXPECT_EQ(s.hints(c.min, e), c.want) << c.min.w << "x" << c.min.h << " @" << c.scale;
  }
}

TEST(MinSize, MeetsCountsPixelsAgainstPointsTimesScale) {
  EXPECT_TRUE(meets_min(extent(500, 400, 2), {500, 400}));
  EXPECT_FALSE(meets_min({999, 800, 0, 0, 2}, {500, 400}));
  EXPECT_TRUE(meets_min(extent(100, 100), {0, 100}));
  EXPECT_FALSE(meets_min(extent(100, 99), {0, 100}));
}

TEST(MinSize, MinimumAboveThePresentSizeWaitsForTheWindowToGrow) {
  MinSize m{500, 400};
  MinSizeState s;
  s.minimum_set(m, extent(300, 200));
  EXPECT_TRUE(s.relaxed());
  EXPECT_FALSE(s.hints(m, extent(300, 200)).set);
  EXPECT_FALSE(s.hints(m, extent(500, 399)).set);  // one way is not enough
  EXPECT_TRUE(s.relaxed());
  EXPECT_EQ(s.hints(m, extent(520, 410)), (MinHints{true, 490, 370}));
  EXPECT_FALSE(s.relaxed());
  // Once it holds, it holds also when the window reports a smaller size.
  EXPECT_TRUE(s.hints(m, extent(300, 200)).set);
}

TEST(MinSize, OrderedResizeSuspendsUntilTheWindowHasGrownAndEventsAreFresh) {
  MinSize m{500, 400};
  MinSizeState s;
  s.minimum_set(m, extent(800, 600));
  EXPECT_FALSE(s.relaxed());
  ASSERT_TRUE(s.suspend(m, 5'000'000));
  EXPECT_TRUE(s.relaxed());
  // Configure events right after the order may show the old size.
  EXPECT_FALSE(s.check_on_configure(5'000'000));
  EXPECT_FALSE(s.check_on_configure(5'000'000 + kResizeSettleMs * 1000 - 1));
  EXPECT_TRUE(s.check_on_configure(5'000'000 + kResizeSettleMs * 1000));
  EXPECT_FALSE(s.hints(m, extent(200, 200)).set);
  EXPECT_TRUE(s.relaxed());
  EXPECT_TRUE(s.hints(m, extent(500, 400)).set);
  EXPECT_FALSE(s.check_on_configure(99'000'000));  // nothing left to check
}

TEST(MinSize, WithoutAMinimumNothingIsSuspended) {
  MinSizeState s;
  EXPECT_FALSE(s.suspend({0, 0}, 1));
  EXPECT_FALSE(s.relaxed());
  EXPECT_FALSE(s.check_on_configure(1'000'000'000));
}

}  // namespace
}  // namespace velmor
