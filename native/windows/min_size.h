// Minimum window sizes: when a minimum holds, and the size hints it becomes.
//
// A minimum limits the user's resizing. Set above the window's present size,
// it waits for the window to grow to it instead of resizing the window; a
// resize the backend orders suspends it the same way. While suspended,
// configure events from shortly after the order may still show the size from
// before it, so they are not taken as the window having grown.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstdint>

namespace velmor {

// Points of the outer size (the frame included); 0: no minimum that way.
struct MinSize {
  int w = 0, h = 0;
  bool none() const { return w <= 0 && h <= 0; }
};

// A window as the toolkit shows it: the outer size in pixels, the frame
// (outer less content) in toolkit units, and the scale between the two.
struct WindowExtent {
  int outer_w = 0, outer_h = 0;
  int frame_w = 0, frame_h = 0;
  int scale = 1;
};

// Minimum content size hints in toolkit units; `set` false: no hints.
struct MinHints {
  bool set = false;
  int min_width = 0, min_height = 0;
  bool operator==(const MinHints&) const = default;
};

// How long after an ordered resize configure events may still be stale.
inline constexpr int kResizeSettleMs = 1000;

// True when the window's outer size already meets the minimum.
bool meets_min(const WindowExtent& e, MinSize m);

// One window's minimum. Times are monotonic microseconds.
class MinSizeState {
 public:
  // A new minimum: suspended while the window is smaller than it.
  void minimum_set(MinSize m, const WindowExtent& e) { relaxed_ = !meets_min(e, m); }

  // A resize the backend ordered. False, and nothing changes, without a
  // minimum.
  bool suspend(MinSize m, std::int64_t now_us);

  bool relaxed() const { return relaxed_; }

  // Whether a configure event now may end the suspension.
  bool check_on_configure(std::int64_t now_us) const { return relaxed_ && now_us >= settle_until_; }

  // The hints that hold now. A suspended minimum comes back once the window
  // has grown to it.
  MinHints hints(MinSize m, const WindowExtent& e);

 private:
  bool relaxed_ = false;
  std::int64_t settle_until_ = 0;
};

}  // namespace velmor
