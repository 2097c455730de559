/*
 * Lays monitors out in points from their pixel rectangles, names them, and converts and looks up
 * positions. layout_points fills the point sizes and origins that screens_json, screen_at_point
 * and points_to_pixels read, so it has to run before them. virtual_screen and
 * screen_of_pixel_point use pixel rectangles alone and do not depend on it. Both lookups share one
 * search, which differs only in the rectangle it takes from a screen.
 */
#include "system/screens.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>

#include "launcher/json_writer.h"
#include "launcher/text.h"

namespace velmor {

namespace {

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int round_int(double v) { return static_cast<int>(std::lround(v)); }

// A scale that cannot divide (zero, negative, NaN) counts as 1, as an
// unreadable DPI does.
double usable_scale(double s) { return std::isfinite(s) && s > 0 ? s : 1.0; }

// Ranges are half-open, so 0 to 1080 and 1080 to 2160 do not overlap, and screens that meet only
// at a corner are not neighbours.
bool overlap(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

// Places r next to the placed screen u when they share an edge in pixels.
// Offsets along the edge use u's scale; the step across it is the point size
// of the screen stepped over.
bool place_beside(const Screen& u, Screen& r) {
  // Needs u's position and both point sizes. Take u at point (0, 0) with 3840x2160 pixels at scale
  // 2, and r at pixel (3840, 200) with scale 1: r lands at x 0 + 1920 and y 0 + 200 / 2 = 100.
  // Dividing r's own origin by its own scale would give x 3840 and leave a gap of 1920 points.
  const PixelRect& a = u.pixels;
  const PixelRect& b = r.pixels;
  const double s = usable_scale(u.scale);
  const bool vert = overlap(b.top, b.bottom, a.top, a.bottom);
  const bool horiz = overlap(b.left, b.right, a.left, a.right);
  if (b.right == a.left && vert) {
    // To the left and above, the screen stepped over is r itself, so its own size is subtracted.
    r.x = u.x - r.width;
    r.y = u.y + round_int((b.top - a.top) / s);
  } else if (b.top == a.bottom && horiz) {
    r.x = u.x + round_int((b.left - a.left) / s);
    r.y = u.y + u.height;
  } else if (b.bottom == a.top && horiz) {
    r.x = u.x + round_int((b.left - a.left) / s);
    r.y = u.y - r.height;
  } else if (b.left == a.right && vert) {
    r.x = u.x + u.width;
    r.y = u.y + round_int((b.top - a.top) / s);
  } else {
    return false;
  }
  return true;
}

// Ignores the other screens. It serves the anchor and the screens that no chain of shared edges
// links to it.
void place_alone(Screen& s) {
  const double k = usable_scale(s.scale);
  s.x = round_int(s.pixels.left / k);
  s.y = round_int(s.pixels.top / k);
}

// Squared distance from a point to a half-open rectangle (0 inside).
double squared_distance(double x, double y, double left, double top, double right, double bottom) {
  double dx = x < left ? left - x : (x >= right ? x - right : 0);
  double dy = y < top ? top - y : (y >= bottom ? y - bottom : 0);
  return dx * dx + dy * dy;
}

template <class Rect>
std::optional<std::size_t> containing_else_nearest(const std::vector<Screen>& screens, double x, double y, Rect rect) {
  if (screens.empty()) return std::nullopt;
  std::size_t best = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < screens.size(); ++i) {
    auto [l, t, r, b] = rect(screens[i]);
    double d = squared_distance(x, y, l, t, r, b);
    // Distance 0 alone does not prove containment, because a point exactly on the right or bottom
    // edge also has it. At x 1920, a screen from 0 to 1920 is remembered as nearest, but the
    // search goes on and returns its neighbour starting at 1920.
    if (d == 0 && x >= l && x < r && y >= t && y < b) return i;
    // The strict comparison keeps the earlier screen on a tie.
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

struct Box {
  double l, t, r, b;
};

void rect(JsonWriter& out, std::string_view name, long x, long y, long w, long h) {
  out.key(name).object().member("x", x).member("y", y).member("width", w).member("height", h).end();
}

}  // namespace

bool is_internal_connector(std::string_view device) {
  for (std::string_view p : {"eDP", "LVDS", "DSI"}) {
    // substr shortens itself to the text, so a device name shorter than the prefix simply fails to
    // match. eDP-1 matches, DP-1 does not.
    if (device.substr(0, p.size()) == p) return true;
  }
  return false;
}

void name_screen(Screen& s, std::string_view stable_id, std::string_view friendly) {
  // Set first, because the fallback name below depends on it.
  s.internal = is_internal_connector(s.device);
  s.uid = stable_id.empty() ? s.device : std::string(stable_id);
  if (!friendly.empty()) {
    s.name = friendly;
  } else {
    s.name = s.internal ? "Built-in display" : s.device;
  }
}

namespace {

constexpr std::size_t kEdidBlock = 128;

// A display descriptor's text: up to 13 bytes ended by a line feed, padded
// with spaces. Only printable ASCII is kept.
std::string descriptor_text(std::string_view d) {
  // The first five bytes hold the zeros, the tag and a reserved byte. The argument must have at
  // least five bytes, or substr throws; the caller passes 18.
  std::string out;
  for (char c : d.substr(5, 13)) {
    if (c == '\n') break;
    if (c >= 0x20 && c <= 0x7e) out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::optional<MonitorIdentity> identity_of_edid(std::string_view edid, std::string_view connector) {
  static constexpr unsigned char kHeader[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  if (edid.size() < kEdidBlock) return std::nullopt;
  // char may be signed; without the cast, bytes from 0x80 up would enter the sum and the shifts as
  // negative numbers.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(edid[i]); };
  unsigned sum = 0;
  for (std::size_t i = 0; i < kEdidBlock; ++i) sum += byte(i);
  // A valid block's 128 bytes add up to a multiple of 256, the last byte being chosen to make it
  // so.
  if (sum % 256 != 0 || edid.substr(0, 8) != std::string_view(reinterpret_cast<const char*>(kHeader), 8)) {
    return std::nullopt;
  }
  // Three letters of five bits each, 1 for A.
  const unsigned maker = (byte(8) << 8) | byte(9);
  // The maker is stored high byte first: 0x04 0x43 gives 0x0443, whose groups 1, 2 and 3 read ABC.
  // A group outside 1 to 26 becomes a question mark.
  std::string id;
  for (int shift : {10, 5, 0}) {
    unsigned letter = (maker >> shift) & 31;
    id.push_back(letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?');
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The product code is stored low byte first, unlike the maker: 0x34 0x12 is written as 1234,
  // with leading zeros kept.
  const unsigned product = byte(10) | (byte(11) << 8);
  id += '-';
  for (int shift : {12, 8, 4, 0}) id.push_back(kHex[(product >> shift) & 15]);
  const unsigned long serial_number =
      byte(12) | (byte(13) << 8) | (byte(14) << 16) | (static_cast<unsigned long>(byte(15)) << 24);

  MonitorIdentity out;
  std::string serial;
  // Visits the four 18-byte slots at 54, 72, 90 and 108. The last ends at 126, before the
  // extension count and the checksum.
  for (std::size_t at = 54; at + 18 <= kEdidBlock - 2; at += 18) {
    std::string_view d = edid.substr(at, 18);
    if (d[0] != 0 || d[1] != 0 || d[2] != 0) continue;  // a timing, not a descriptor
    const auto tag = static_cast<unsigned char>(d[3]);
    // Tag 0xfc carries the name and 0xff the serial text; the first one that is not empty wins.
    if (tag == 0xfc && out.name.empty()) out.name = descriptor_text(d);
    if (tag == 0xff && serial.empty()) serial = descriptor_text(d);
  }
  // The serial text is preferred to the number in the header, and a number of 0 counts as none.
  // The uid then looks like ABC-1234-567 with a serial and ABC-1234@DP-1 without.
  if (serial.empty() && serial_number != 0) serial = std::to_string(serial_number);
  // Two monitors of one model without serial numbers differ by connector.
  out.uid = serial.empty() ? id + '@' + std::string(connector) : id + '-' + serial;
  return out;
}

void layout_points(std::vector<Screen>& screens) {
  if (screens.empty()) return;
  // All sizes come first, since placing one screen beside another reads the width or height of
  // either.
  for (Screen& s : screens) {
    const double k = usable_scale(s.scale);
    s.width = round_int(s.pixels.width() / k);
    s.height = round_int(s.pixels.height() / k);
  }
  std::size_t anchor = 0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].primary) anchor = i;
  }
  std::vector<bool> placed(screens.size(), false);
  std::deque<std::size_t> queue;
  // The anchor gets the first position; the others follow from screens already placed, nearest in
  // steps first. A screen touching several others takes its place from the first of them to leave
  // the queue.
  place_alone(screens[anchor]);
  placed[anchor] = true;
  queue.push_back(anchor);
  while (!queue.empty()) {
    const std::size_t u = queue.front();
    queue.pop_front();
    for (std::size_t r = 0; r < screens.size(); ++r) {
      // The placed test must stay in front: place_beside writes the position when it succeeds and
      // would move a screen already laid out.
      if (placed[r] || !place_beside(screens[u], screens[r])) continue;
      placed[r] = true;
      queue.push_back(r);
    }
  }
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (!placed[i]) place_alone(screens[i]);
  }
}

std::string screens_json(const std::vector<Screen>& screens) {
  JsonWriter out;
  out.array();
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const Screen& s = screens[i];
    const double k = usable_scale(s.scale);
    const PixelRect& p = s.pixels;
    const PixelRect& w = s.work;
    out.object().member("id", i).member("uid", s.uid).member("name", s.name);
    out.member("x", s.x).member("y", s.y).member("width", s.width).member("height", s.height);
    // The work area's offset inside the monitor is scaled and added to the point origin: a
    // 64-pixel panel on top at scale 2 moves y down by 32 points.
    rect(out, "visible", s.x + round_int((w.left - p.left) / k), s.y + round_int((w.top - p.top) / k),
         round_int(w.width() / k), round_int(w.height() / k));
    out.key("scale").fixed(s.scale, 2, "1.00").member("primary", s.primary).member("internal", s.internal);
    out.key("pixels").object().member("width", p.width()).member("height", p.height());
    // Here the work area is relative to the monitor's own corner, not to the desktop.
    rect(out, "visible", w.left - p.left, w.top - p.top, w.width(), w.height());
    out.end().end();
  }
  return std::move(out.end()).take();
}

std::optional<std::size_t> screen_at_point(const std::vector<Screen>& screens, double x, double y) {
  return containing_else_nearest(screens, x, y, [](const Screen& s) {
    return Box{double(s.x), double(s.y), double(s.x) + s.width, double(s.y) + s.height};
  });
}

PixelPoint points_to_pixels(const Screen& s, double x, double y) {
  const double k = usable_scale(s.scale);
  // Subtracts the point origin before scaling and rounds last. For a screen at point x 1920 and
  // pixel 3840 with scale 2, x 2020 becomes 3840 + 100 * 2 = 4040.
  return {round_int(s.pixels.left + (x - s.x) * k), round_int((y - s.y) * k + s.pixels.top)};
}

ScaledPoint desktop_point_to_pixels(const std::vector<Screen>& screens, double x, double y) {
  auto i = screen_at_point(screens, x, y);
  if (!i) return {1.0, {round_int(x), round_int(y)}};
  const Screen& s = screens[*i];
  // A point outside every screen is converted with the nearest one's scale and is not clamped, so
  // the pixel can lie outside that screen too.
  return {usable_scale(s.scale), points_to_pixels(s, x, y)};
}

PixelRect virtual_screen(const std::vector<Screen>& screens) {
  if (screens.empty()) return {};
  // Starts from a real screen, not an empty rectangle, which would stretch the box to (0, 0) when
  // no monitor lies there.
  PixelRect v = screens.front().pixels;
  for (const Screen& s : screens) {
    v.left = std::min(v.left, s.pixels.left);
    v.top = std::min(v.top, s.pixels.top);
    v.right = std::max(v.right, s.pixels.right);
    v.bottom = std::max(v.bottom, s.pixels.bottom);
  }
  return v;
}

std::optional<std::size_t> screen_of_pixel_point(const std::vector<Screen>& screens, int x, int y) {
  return containing_else_nearest(screens, x, y, [](const Screen& s) {
    return Box{double(s.pixels.left), double(s.pixels.top), double(s.pixels.right), double(s.pixels.bottom)};
  });
}

}  // namespace velmor
