/*
 * Maps a screen's edges from layout coordinates to picture pixels, scaling each axis separately
 * against the rectangle from virtual_screen.
 */
#include "services/capture/desktop_picture.h"

#include <algorithm>
#include <cmath>

namespace velmor {

std::optional<PixelRect> screen_in_desktop_picture(int width, int height, const std::vector<Screen>& screens,
                                                   std::size_t n) {
  if (width <= 0 || height <= 0 || n >= screens.size()) return std::nullopt;
  const PixelRect all = virtual_screen(screens);
  if (all.width() <= 0 || all.height() <= 0) return std::nullopt;
  const double kx = double(width) / all.width(), ky = double(height) / all.height();
  const PixelRect& s = screens[n].pixels;
  // Rounding edges, not sizes, makes adjoining screens share a border. With all.left -1920 and kx
  // 0.5, x = 0 lands at 960.
  auto at_x = [&](int v) { return std::clamp(static_cast<int>(std::lround((v - all.left) * kx)), 0, width); };
  auto at_y = [&](int v) { return std::clamp(static_cast<int>(std::lround((v - all.top) * ky)), 0, height); };
  PixelRect r{at_x(s.left), at_y(s.top), at_x(s.right), at_y(s.bottom)};
  if (r.width() <= 0 || r.height() <= 0) return std::nullopt;
  return r;
}

}  // namespace velmor
