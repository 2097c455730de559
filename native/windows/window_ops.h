// Window operations (WINOP) and window chrome (CHROME): the operation table,
// the reading of their arguments, and the placement arithmetic they share.
// The GTK glue (window_ops_gtk.cpp) applies what these functions decide.
//
// Pure: no GTK, GLib or X11 here. Rectangles are desktop pixels, right and
// bottom exclusive; positions of desktop points are points (screens.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "system/screens.h"

namespace velmor {

// --- the WINOP table ---

enum class WinOp : std::uint8_t {
  geom, hide, show, center, minimize, restore, zoom, minsize, zoomfactor,
  fullscreen,        // the main window's own fullscreen state
  fullscreen_other,  // any other "fullscreen..." text: maximise or restore
  ontop, resizable, clickthrough, level, pos, spos, pxsize, fsscreen, onscreen,
  rescue, hideonclose, presence,
  count_
};

enum class Match : std::uint8_t { exact, prefix };

enum class Scope : std::uint8_t {
  any,         // every window
  main_only,   // matches every window, does something only for the main one
  main_match,  // considered only for the main window; others fall through
};

struct WinOpRow {
  std::string_view text;
  Match match;
  Scope scope;
  WinOp op;
};

// The rows in match order: the first that matches decides.
std::span<const WinOpRow> winop_rows();

struct WinOpMatch {
  WinOp op;
  std::string_view arg;  // the text after a prefix row's text; the whole
                         // operation for exact rows
};

// The row an operation text takes for the main window or another window;
// nullopt when nothing is to be done (no row, or a main-only row reached by
// another window).
std::optional<WinOpMatch> match_winop(std::string_view op, bool main_window);

// "1" switches on; any other text switches off.
inline bool on_flag(std::string_view arg) { return arg == "1"; }

// --- arguments (nullopt: unparsable, the operation is ignored) ---

struct IntPair {
  int a = 0, b = 0;
};

// "%dx%d" (minsize).
std::optional<IntPair> parse_minsize(std::string_view arg);
// "%d %d" (pos, pxsize).
std::optional<IntPair> parse_int_pair(std::string_view arg);
// A decimal number above 0 (zoomfactor).
std::optional<double> parse_zoom_factor(std::string_view arg);
// A decimal integer (fsscreen).
std::optional<int> parse_screen_index(std::string_view arg);

struct SposArgs {
  int screen = 0;
  double x = 0, y = 0;
  bool pixels = false;  // unit "px"; anything else is points
};
// "%d %lf %lf %3s" with the unit optional (default points).
std::optional<SposArgs> parse_spos(std::string_view arg);

// What "level NAME" asks for.
enum class Level : std::uint8_t { normal, above, below };
Level level_of(std::string_view name);

// --- placement ---

PixelRect intersection(const PixelRect& a, const PixelRect& b);
inline bool empty(const PixelRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The screen a window rectangle lies on most (the first on a tie); when it
// touches none, the one nearest to it; nullopt without screens.
std::optional<std::size_t> screen_of_rect(const std::vector<Screen>& screens, const PixelRect& r);

// Top-left that centres a w by h window in `work` (integer division).
PixelPoint centered_in(const PixelRect& work, int w, int h);

// Where a window goes for "pos": its pixel top-left and the screen chosen.
struct MoveTarget {
  std::size_t screen = 0;
  PixelPoint pixel;
};
// x, y: desktop points; outer_w, outer_h: the window's outer size in
// pixels; scale: the window's own scale.
std::optional<MoveTarget> pos_target(const std::vector<Screen>& screens, int x, int y, int outer_w, int outer_h,
                                     double scale);
// Where a window goes for "spos"; nullopt for an index outside the list.
std::optional<MoveTarget> spos_target(const std::vector<Screen>& screens, const SposArgs& a);

// Before the final move onto a screen of another scale, the window is put
// wholly on the target monitor first (so it takes that monitor's scale);
// nullopt when the scales are within 0.01 and no first move is needed.
std::optional<PixelPoint> premove_position(double window_scale, const Screen& target, PixelPoint p, int w, int h);

// Where "onscreen" and the automatic rescue put a window; nullopt when a
// part of it at least 24 by 24 pixels lies in the work area of the screen
// it is on most, or when there are no screens.
std::optional<PixelPoint> rescue_position(const std::vector<Screen>& screens, const PixelRect& r);

// The window limited to the work area and centred in it (fsscreen).
PixelRect fit_in(const PixelRect& work, int w, int h);

// --- CHROME ---

struct WindowControls {
  bool close = false, minimize = false, maximize = false;
  // What the title bar offers: the window menu and close button whenever any
  // control is asked for, minimise and maximise as named.
  bool closable() const { return close || minimize || maximize; }
};

// "all", "none", or a text naming any of close, minimize, maximize.
WindowControls read_window_controls(std::string_view text);

// The fields of a CHROME line; an empty field leaves its aspect alone.
struct ChromeFields {
  std::optional<bool> title_bar;     // 0: frame
  std::optional<WindowControls> controls;  // 1
  std::optional<bool> transparent;   // 2
  bool backdrop = false;             // 3: given (no counterpart here)
  std::optional<bool> square;        // 4: square corners, no title bar
  std::optional<bool> menu_bar;      // 6
  // The menu bar is attached again after a change of frame, corners,
  // transparency or the bar's own flag.
  bool menu_bar_touched() const { return title_bar || square || transparent || menu_bar; }
};
ChromeFields read_chrome(const std::vector<std::string_view>& fields);

// The menu bar shows only in a window with a title bar that is not
// transparent and whose menu-bar flag is set.
inline bool menu_bar_may_show(bool title_bar, bool transparent, bool shown_flag) {
  return title_bar && !transparent && shown_flag;
}

}  // namespace velmor
