/*
 * Turns the fields of a WINOPEN line into a request, and fits window positions and page sizes to
 * the virtual screen. The functions work on plain values and keep no state between calls.
 */
#include "windows/winopen.h"

#include <algorithm>

#include "launcher/text.h"
#include "windows/origin.h"
#include "windows/window_id.h"

namespace velmor {

namespace {
constexpr int kVisibleEdge = 60;
}

std::optional<WinOpenRequest> parse_winopen(const std::vector<std::string_view>& f) {
  std::string_view id = field(f, 0);
  if (is_main_id(id)) return std::nullopt;
  WinOpenRequest r;
  r.id = id;
  r.url = page_url(field(f, 1));
  r.title = field(f, 2).empty() ? id : field(f, 2);
  if (!field(f, 3).empty()) parse_two_ints(field(f, 3), 'x', r.width, r.height);
  r.square_corners = field(f, 8) == "1";
  // Square corners imply no frame, so field 8 has to be read before this line.
  r.frameless = field(f, 4) == "0" || r.square_corners;
  r.transparent = field(f, 6) == "1";
  // One coordinate alone is ignored and has_position stays false.
  if (!field(f, 10).empty() && !field(f, 11).empty()) {
    r.has_position = true;
    r.x = parse_int(field(f, 10));
    r.y = parse_int(field(f, 11));
  }
  r.menu_bar = field(f, 12) != "0";
  r.owner = field(f, 14);
  return r;
}

PixelPoint keep_on_virtual_screen(PixelPoint p, int outer_width, const PixelRect& vs) {
  if (vs.width() <= 0 || vs.height() <= 0) return p;
  // With a screen from 0 to 1920 and a window 600 wide, x ends up between -540 and 1860, so 60
  // pixels show at either side.
  p.x = std::max(p.x, vs.left + kVisibleEdge - outer_width);
  p.x = std::min(p.x, vs.left + vs.width() - kVisibleEdge);
  p.y = std::max(p.y, vs.top);
  p.y = std::min(p.y, vs.top + vs.height() - kVisibleEdge);
  return p;
}

void clamp_page_size(int& width, int& height, const PixelRect& vs) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (vs.width() > 0) width = std::min(width, vs.width());
  if (vs.height() > 0) height = std::min(height, vs.height());
}

}  // namespace velmor
