#include "windows/min_size.h"

#include <algorithm>

namespace velmor {

bool meets_min(const WindowExtent& e, MinSize m) {
  return (m.w <= 0 || e.outer_w >= m.w * e.scale) && (m.h <= 0 || e.outer_h >= m.h * e.scale);
}

bool MinSizeState::suspend(MinSize m, std::int64_t now_us) {
  if (m.none()) return false;
  relaxed_ = true;
  settle_until_ = now_us + std::int64_t(kResizeSettleMs) * 1000;
  return true;
}

MinHints MinSizeState::hints(MinSize m, const WindowExtent& e) {
  if (m.none()) return {};
  if (relaxed_) {
    if (!meets_min(e, m)) return {};
    relaxed_ = false;
  }
  // The minimum counts for the outer size; the toolkit's hints are for the
  // content.
  return {true, m.w > 0 ? std::max(1, m.w - e.frame_w) : 1, m.h > 0 ? std::max(1, m.h - e.frame_h) : 1};
}

}  // namespace velmor
