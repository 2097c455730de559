/*
 * Turns the text of a window operation or chrome line into typed values, and works out where a
 * window should go from numbers alone. Operation text runs down an ordered table, which yields an
 * operation and its argument; that argument is meant for one of the parsers, which return nullopt
 * for text they cannot read. The placement functions take such values with a screen list passed
 * in, choose a screen, then compute a position on it. Nothing is kept between calls, so results
 * depend only on the arguments.
 */
#include "windows/window_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "launcher/text.h"

namespace velmor {

namespace {

using sv = std::string_view;

// Order matters where texts overlap. For the main window "fullscreen 1" stops at the "fullscreen "
// row with argument "1"; another window skips both main_match rows and reaches fullscreen_other
// with " 1", leading space included. Moving that general row up would hide the two above it.
constexpr std::array kRows{
    WinOpRow{"geom 1", Match::exact, Scope::any, WinOp::geom},
    WinOpRow{"geom 0", Match::exact, Scope::any, WinOp::geom},
    WinOpRow{"hide", Match::exact, Scope::any, WinOp::hide},
    WinOpRow{"hidewin", Match::exact, Scope::any, WinOp::hide},
    WinOpRow{"show", Match::prefix, Scope::any, WinOp::show},
    WinOpRow{"center", Match::exact, Scope::any, WinOp::center},
    WinOpRow{"minimize", Match::exact, Scope::any, WinOp::minimize},
    WinOpRow{"restore", Match::exact, Scope::any, WinOp::restore},
    WinOpRow{"zoom", Match::exact, Scope::any, WinOp::zoom},
    WinOpRow{"minsize ", Match::prefix, Scope::any, WinOp::minsize},
    WinOpRow{"zoomfactor ", Match::prefix, Scope::any, WinOp::zoomfactor},
    WinOpRow{"fullscreen", Match::exact, Scope::main_match, WinOp::fullscreen},
    WinOpRow{"fullscreen ", Match::prefix, Scope::main_match, WinOp::fullscreen},
    WinOpRow{"fullscreen", Match::prefix, Scope::any, WinOp::fullscreen_other},
    WinOpRow{"ontop ", Match::prefix, Scope::any, WinOp::ontop},
    WinOpRow{"resizable ", Match::prefix, Scope::any, WinOp::resizable},
    WinOpRow{"clickthrough ", Match::prefix, Scope::main_only, WinOp::clickthrough},
    WinOpRow{"level ", Match::prefix, Scope::any, WinOp::level},
    WinOpRow{"pos ", Match::prefix, Scope::any, WinOp::pos},
    WinOpRow{"spos ", Match::prefix, Scope::any, WinOp::spos},
    WinOpRow{"pxsize ", Match::prefix, Scope::any, WinOp::pxsize},
    WinOpRow{"fsscreen ", Match::prefix, Scope::any, WinOp::fsscreen},
    WinOpRow{"onscreen", Match::exact, Scope::any, WinOp::onscreen},
    WinOpRow{"rescue ", Match::prefix, Scope::any, WinOp::rescue},
    WinOpRow{"hideonclose ", Match::prefix, Scope::main_only, WinOp::hideonclose},
    WinOpRow{"presence ", Match::prefix, Scope::main_only, WinOp::presence},
};

// sscanf needs a terminated copy; arguments are short.
template <class... T>
int scan(sv text, const char* format, T*... out) {
  // A string_view need not end in a zero byte, so sscanf could read past it without this copy.
  std::string s(text);
  return std::sscanf(s.c_str(), format, out...);
}

double sq(double v) { return v * v; }

// Squared gap between two rectangles (0 when they touch or overlap).
double gap_sq(const PixelRect& a, const PixelRect& b) {
  // At most one difference is positive for non-empty rectangles: spans 0..100 and 150..200 give
  // max(0, 50, -200) = 50.
  double dx = std::max({0, b.left - a.right, a.left - b.right});
  double dy = std::max({0, b.top - a.bottom, a.top - b.bottom});
  return sq(dx) + sq(dy);
}

// The empty test comes first because two negative sides would multiply to a positive area; 1LL
// widens the product beyond int.
long long area(const PixelRect& r) { return empty(r) ? 0 : 1LL * r.width() * r.height(); }

// Keeps [p, p + size) inside [lo, hi) where it fits, else starts it at lo.
int clamp_start(int p, int size, int lo, int hi) { return std::max(std::min(p, hi - size), lo); }

}  // namespace

std::span<const WinOpRow> winop_rows() { return kRows; }

std::optional<WinOpMatch> match_winop(sv op, bool main_window) {
  for (const WinOpRow& row : kRows) {
    if (row.scope == Scope::main_match && !main_window) continue;
    bool hit = row.match == Match::exact ? op == row.text : op.starts_with(row.text);
    if (!hit) continue;
    // A main-only row ends the search here, whereas a main_match row is skipped and later rows
    // still get their turn.
    if (row.scope == Scope::main_only && !main_window) return std::nullopt;
    // The argument is a view into op, so it is valid only as long as op's text.
    return WinOpMatch{row.op, row.match == Match::exact ? op : op.substr(row.text.size())};
  }
  return std::nullopt;
}

std::optional<IntPair> parse_minsize(sv arg) {
  IntPair p;
  // Both numbers must convert: "800x600" gives 2, "800" gives 1 and is refused. Text after the
  // second number is ignored, and signs are not checked.
  if (scan(arg, "%dx%d", &p.a, &p.b) != 2) return std::nullopt;
  return p;
}

std::optional<IntPair> parse_int_pair(sv arg) {
  IntPair p;
  if (scan(arg, "%d %d", &p.a, &p.b) != 2) return std::nullopt;
  return p;
}

std::optional<double> parse_zoom_factor(sv arg) {
  double f = 0;
  // %lf also accepts "nan" and "inf"; !(f > 0) rejects the first, isfinite the second.
  if (scan(arg, "%lf", &f) != 1 || !(f > 0) || !std::isfinite(f)) return std::nullopt;
  return f;
}

std::optional<int> parse_screen_index(sv arg) {
  int i = 0;
  // Negative numbers pass, so the range check against a screen list is left to the caller.
  if (scan(arg, "%d", &i) != 1) return std::nullopt;
  return i;
}

std::optional<SposArgs> parse_spos(sv arg) {
  SposArgs a;
  char unit[4] = "pt";
  // Three conversions are enough: without a unit the preset "pt" stays. %3s writes at most three
  // characters and the terminator, which fills unit exactly.
  if (scan(arg, "%d %lf %lf %3s", &a.screen, &a.x, &a.y, unit) < 3) return std::nullopt;
  if (!std::isfinite(a.x) || !std::isfinite(a.y)) return std::nullopt;
  a.pixels = sv(unit) == "px";
  return a;
}

Level level_of(sv name) {
  if (name == "floating" || name == "overlay") return Level::above;
  if (name == "desktop") return Level::below;
  return Level::normal;
}

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
  PixelRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  // Disjoint inputs give an inverted rectangle, replaced here by all zeros so that callers never
  // see negative sides.
  return empty(r) ? PixelRect{} : r;
}

std::optional<std::size_t> screen_of_rect(const std::vector<Screen>& screens, const PixelRect& r) {
  if (screens.empty()) return std::nullopt;
  std::optional<std::size_t> best;
  long long best_area = 0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    long long a = area(intersection(screens[i].pixels, r));
    // Starting from 0 with a strict comparison keeps the first screen on a tie and leaves best
    // unset when nothing overlaps.
    if (a > best_area) {
      best_area = a;
      best = i;
    }
  }
  if (best) return best;
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < screens.size(); ++i) {
    if (gap_sq(screens[i].pixels, r) < gap_sq(screens[nearest].pixels, r)) nearest = i;
  }
  return nearest;
}

PixelPoint centered_in(const PixelRect& work, int w, int h) {
  return {work.left + (work.width() - w) / 2, work.top + (work.height() - h) / 2};
}

std::optional<MoveTarget> pos_target(const std::vector<Screen>& screens, int x, int y, int outer_w, int outer_h,
                                     double scale) {
  if (screens.empty()) return std::nullopt;
  if (!(scale > 0)) scale = 1;
  // The size arrives in pixels and the position in points: x = 100 with outer_w = 1600 at scale 2
  // gives right = 900.
  const double left = x, top = y, right = x + outer_w / scale, bottom = y + outer_h / scale;
  std::optional<std::size_t> best;
  double best_area = 0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const Screen& s = screens[i];
    double w = std::min(right, double(s.x) + s.width) - std::max(left, double(s.x));
    double h = std::min(bottom, double(s.y) + s.height) - std::max(top, double(s.y));
    // Without this, two negative overlaps would multiply into a positive area.
    if (w <= 0 || h <= 0) continue;
    if (w * h > best_area) {
      best_area = w * h;
      best = i;
    }
  }
  // Reached when the window overlaps no screen, or has no area; its top-left point then decides.
  if (!best) best = screen_at_point(screens, x, y);
  if (!best) return std::nullopt;
  return MoveTarget{*best, points_to_pixels(screens[*best], x, y)};
}

std::optional<MoveTarget> spos_target(const std::vector<Screen>& screens, const SposArgs& a) {
  if (a.screen < 0 || static_cast<std::size_t>(a.screen) >= screens.size()) return std::nullopt;
  const Screen& s = screens[a.screen];
  // Point offsets are scaled, pixel offsets are not: left 1920, x 10 and scale 1.5 give 1935.
  double k = a.pixels ? 1.0 : s.scale;
  return MoveTarget{static_cast<std::size_t>(a.screen),
                    {static_cast<int>(std::lround(s.pixels.left + a.x * k)),
                     static_cast<int>(std::lround(s.pixels.top + a.y * k))}};
}

std::optional<PixelPoint> premove_position(double window_scale, const Screen& target, PixelPoint p, int w, int h) {
  if (std::fabs(window_scale - target.scale) < 0.01) return std::nullopt;
  const PixelRect& m = target.pixels;
  // Uses the whole monitor, not the work area. On 0..1920 a 400 wide window at 1800 moves to 1520;
  // one wider than the monitor starts at its left edge.
  return PixelPoint{clamp_start(p.x, w, m.left, m.right), clamp_start(p.y, h, m.top, m.bottom)};
}

std::optional<PixelPoint> rescue_position(const std::vector<Screen>& screens, const PixelRect& r) {
  auto on = screen_of_rect(screens, r);
  if (!on) return std::nullopt;
  const Screen& s = screens[*on];
  if (!empty(intersection(s.pixels, r))) {
    PixelRect seen = intersection(s.work, r);
    // Both sides must reach 24, so a visible strip of 200 by 10 still gets the window moved.
    if (seen.width() >= 24 && seen.height() >= 24) return std::nullopt;
  }
  const PixelRect& w = s.work;
  return PixelPoint{clamp_start(r.left, r.width(), w.left, w.right), clamp_start(r.top, r.height(), w.top, w.bottom)};
}

PixelRect fit_in(const PixelRect& work, int w, int h) {
  // Shrinking before centring keeps the result inside: 2000 by 500 in a 1920 by 1040 area at 0,0
  // becomes 1920 by 500 at 0,270.
  w = std::min(w, work.width());
  h = std::min(h, work.height());
  PixelPoint p = centered_in(work, w, h);
  return {p.x, p.y, p.x + w, p.y + h};
}

WindowControls read_window_controls(sv text) {
  if (text == "all") return {true, true, true};
  if (text == "none") return {};
  // Substring search makes order and separators irrelevant.
  return {text.find("close") != sv::npos, text.find("minimize") != sv::npos, text.find("maximize") != sv::npos};
}

ChromeFields read_chrome(const std::vector<std::string_view>& f) {
  auto at = [&](std::size_t i) { return field(f, i); };
  ChromeFields c;
  // Any non-empty text but "0" turns the title bar on, while the flags below need exactly "1".
  if (!at(0).empty()) c.title_bar = at(0) != "0";
  if (!at(1).empty()) c.controls = read_window_controls(at(1));
  if (!at(2).empty()) c.transparent = at(2) == "1";
  // Records only that the field was given, so even "0" sets it.
  c.backdrop = !at(3).empty();
  if (!at(4).empty()) c.square = at(4) == "1";
  if (!at(6).empty()) c.menu_bar = at(6) == "1";
  return c;
}

}  // namespace velmor
