/*
 * Recognises query words and writes their answers as JSON text, from facts the caller passes in.
 * parse_query() looks the word up in a table and keeps what follows a prefix as its argument; each
 * kind of answer then has its own function, which fills a JsonWriter and takes the text out.
 * Positions are given in device pixels or in logical units, the latter divided by a screen's or
 * window's scale through usable(). An unknown desktop position comes out as null, as do missing
 * idle and battery facts.
 */
#include "system/queries.h"

#include <array>
#include <cmath>
#include <utility>

#include "launcher/json_writer.h"
#include "launcher/text.h"

namespace velmor {

namespace {

// A prefix row matches any query that begins with text; the others must equal it in full.
struct QueryRow {
  std::string_view text;
  bool prefix;
  QueryWord word;
};

// Tested in this order: the first match wins.
constexpr std::array<QueryRow, 15> kQueries{{
    {"windows", false, QueryWord::windows},
    {"win", false, QueryWord::win},
    {"win:", true, QueryWord::win_of},
    {"clipboard", false, QueryWord::clipboard},
    {"clipboard:count", false, QueryWord::clipboard_count},
    {"mouse", false, QueryWord::mouse},
    {"mouse:", true, QueryWord::mouse_of},
    {"screens", false, QueryWord::screens},
    {"fgscreen", false, QueryWord::fgscreen},
    {"idle", false, QueryWord::idle},
    {"battery", false, QueryWord::battery},
    {"frontmost", false, QueryWord::frontmost},
    {"traypos", false, QueryWord::traypos},
    {"item:", true, QueryWord::item},
    {"item@", true, QueryWord::item_at},
}};

// Keeps every scale fit to divide by: zero, negative, infinite and NaN values all become 1.0.
double usable(double s) { return std::isfinite(s) && s > 0 ? s : 1.0; }

// Halves round away from zero: 1001 pixels at scale 2 give 501.
long round_div(double v, double by) { return std::lround(v / usable(by)); }

// A scale with two decimals (1.00 when it cannot be written).
void scale(JsonWriter& w, double v) { w.key("scale").fixed(v, 2, "1.00"); }

// {"x":..,"y":..}
void point(JsonWriter& w, std::string_view name, long long x, long long y) {
  w.key(name).object().member("x", x).member("y", y).end();
}

}  // namespace

// "win:tools" gives win_of with "tools", and "win:" gives win_of with an empty argument. "win"
// alone matches the exact row. A query that fits no row returns a default Query.
Query parse_query(std::string_view query) {
  for (const auto& row : kQueries) {
    if (row.prefix ? starts_with(query, row.text) : query == row.text)
      return {row.word, row.prefix ? query.substr(row.text.size()) : std::string_view{}};
  }
  return {};
}

std::string windows_json(bool has_main, const std::vector<std::string_view>& ids) {
  JsonWriter w;
  w.array();
  if (has_main) w.value("main");
  for (auto id : ids) w.value(id);
  return std::move(w.end()).take();
}

std::string window_json(const WindowFacts& f, const std::vector<Screen>& screens) {
  // An index beyond the list counts as no screen.
  const Screen* s = f.screen && *f.screen < screens.size() ? &screens[*f.screen] : nullptr;
  // The window's own scale, used for its sizes; positions on a known screen use that screen's
  // scale instead.
  const double W = usable(f.scale);
  const PixelRect& o = f.outer;
  JsonWriter w;
  w.object();
  if (!f.position_known) {
    w.member("x", nullptr).member("y", nullptr);
  } else if (s) {
    // The offset within the screen is scaled, then the screen's logical origin added. With left
    // 2880 on a screen starting at pixel 1920, scale 2 and x 960: (2880 - 1920) / 2 + 960 = 1440.
    const double k = usable(s->scale);
    w.member("x", std::lround((o.left - s->pixels.left) / k + s->x));
    w.member("y", std::lround((o.top - s->pixels.top) / k + s->y));
  } else {
    w.member("x", round_div(o.left, W)).member("y", round_div(o.top, W));
  }
  w.member("width", round_div(f.client_width, W)).member("height", round_div(f.client_height, W));
  w.key("outer").object().member("width", round_div(o.width(), W)).member("height", round_div(o.height(), W)).end();
  w.member("fullscreen", f.fullscreen).member("minimized", f.minimized).member("visible", f.visible);
  w.member("focused", f.focused).member("alwaysOnTop", f.always_on_top).member("resizable", f.resizable);
  w.member("clickThrough", f.click_through).member("level", f.level).member("allSpaces", false);
  w.key("chrome").object().member("frame", f.frame).key("windowControls").array();
  // The close button (and window menu) comes with any control; a window
  // that may not be resized has no maximise button.
  if (f.decorated && f.controls.closable()) {
    w.value("close");
    if (f.controls.minimize) w.value("minimize");
    if (f.controls.maximize && f.resizable) w.value("maximize");
  }
  // Closes only the windowControls array; chrome stays open until the end() after
  // acceptsFirstMouse.
  w.end();
  w.member("transparent", false).member("vibrancy", nullptr).member("squareCorners", f.square_corners);
  w.member("acceptsFirstMouse", true).end();
  w.key("screen").object();
  w.member("width", s ? round_div(s->pixels.width(), W) : 0).member("height", s ? round_div(s->pixels.height(), W) : 0);
  scale(w, s ? usable(s->scale) : 1.0);
  w.end().member("screenId", s ? static_cast<long long>(*f.screen) : 0);
  if (!f.position_known) {
    w.key("local").object().member("x", nullptr).member("y", nullptr).end();
    w.key("pixels").object().member("x", nullptr).member("y", nullptr);
  } else if (s) {
    // As for x and y above but without the screen's origin: the same window gives local x 480 and
    // pixels x 960.
    const double k = usable(s->scale);
    point(w, "local", std::lround((o.left - s->pixels.left) / k), std::lround((o.top - s->pixels.top) / k));
    w.key("pixels").object().member("x", o.left - s->pixels.left).member("y", o.top - s->pixels.top);
  } else {
    point(w, "local", 0, 0);
    w.key("pixels").object().member("x", 0).member("y", 0);
  }
  // Each branch above leaves the pixels object open, so that the size can be added here and the
  // object closed once.
  w.member("width", f.client_width).member("height", f.client_height).end();
  return std::move(w.end()).take();
}

std::string mouse_json(const PointerFacts& p, const std::vector<Screen>& screens) {
  // Where the desktop position is unknown, the window's screen is the
  // pointer's.
  std::optional<std::size_t> at =
      p.desktop_known ? screen_of_pixel_point(screens, p.cursor.x, p.cursor.y) : p.window_screen;
  // Either source is checked against the list before it is used as an index.
  if (at && *at >= screens.size()) at.reset();
  const Screen* s = at ? &screens[*at] : nullptr;
  const long cx = static_cast<long>(p.cursor.x) - p.client_origin.x;
  const long cy = static_cast<long>(p.cursor.y) - p.client_origin.y;
  // The right and bottom edges are outside: with a client width of 800, cx 799 is inside and 800
  // is not.
  const bool inside = cx >= 0 && cx < p.client_width && cy >= 0 && cy < p.client_height;
  JsonWriter w;
  w.object();
  if (!p.desktop_known) {
    w.member("x", nullptr).member("y", nullptr);
  } else if (s) {
    const double k = usable(s->scale);
    w.member("x", std::lround((p.cursor.x - s->pixels.left) / k + s->x));
    w.member("y", std::lround((p.cursor.y - s->pixels.top) / k + s->y));
  } else {
    // No screen holds the point, so there is no scale to apply and the pixels are given as they
    // are.
    w.member("x", p.cursor.x).member("y", p.cursor.y);
  }
  w.key("window").object().member("x", round_div(cx, p.scale)).member("y", round_div(cy, p.scale));
  w.member("inside", inside).end();
  // s points into screens, so the subtraction gives its index.
  w.key("screen").object().member("id", s ? static_cast<long long>(s - screens.data()) : 0);
  w.member("x", s ? s->x : 0).member("y", s ? s->y : 0);
  w.member("width", s ? s->width : 0).member("height", s ? s->height : 0);
  scale(w, s ? usable(s->scale) : 1.0);
  return std::move(w.end().end()).take();
}

std::string fgscreen_json(const std::vector<Screen>& screens, PixelPoint p) {
  auto idx = screen_of_pixel_point(screens, p.x, p.y);
  if (!idx) return "null";
  JsonWriter w;
  return std::move(w.value(*idx)).take();
}

std::string idle_json(std::optional<std::uint64_t> idle_ms) {
  if (!idle_ms) return "null";
  JsonWriter w;
  // Three decimals keep the milliseconds: 12345 becomes 12.345.
  w.object().key("seconds").fixed(static_cast<double>(*idle_ms) / 1000.0, 3, "0.000");
  return std::move(w.end()).take();
}

std::string battery_json(const std::optional<PowerFacts>& p) {
  constexpr std::uint32_t kBattery = 2, kCharging = 1;
  // A power source of another type, or a battery that is not present, answers the same as no facts
  // at all.
  if (!p || p->type != kBattery || !p->present) return "null";
  JsonWriter w;
  w.object().key("percent");
  // A value outside 0 to 100, or NaN, is written as null; 99.6 rounds to 100.
  if (std::isfinite(p->percentage) && p->percentage >= 0 && p->percentage <= 100)
    w.value(std::lround(p->percentage));
  else
    w.value(nullptr);
  w.member("charging", p->state == kCharging).member("plugged", !p->on_battery).key("minutesRemaining");
  // Zero or less is written as null, not as 0 minutes.
  if (p->time_to_empty > 0)
    w.value(p->time_to_empty / 60);
  else
    w.value(nullptr);
  return std::move(w.end()).take();
}

std::string process_name(std::string_view exe_path) {
  auto slash = exe_path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? exe_path : exe_path.substr(slash + 1);
  // "/opt/app/game.exe" gives "game". The length test keeps a file named just ".exe" from ending
  // up with no name.
  if (name.size() > 4 && name.substr(name.size() - 4) == ".exe") name.remove_suffix(4);
  return std::string(name);
}

std::string frontmost_json(long pid, const std::optional<std::string>& name) {
  JsonWriter w;
  w.object().member("name", name).member("bundleId", nullptr).member("pid", pid);
  return std::move(w.end()).take();
}

// Splits at the first colon, so the second part may contain more. "tools:copy" gives "tools" and
// "copy", ":copy" gives "main" and "copy", and "tools" gives "tools" with an empty second part.
ItemRef split_item_at(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return {text.empty() ? "main" : text, {}};
  std::string_view window = text.substr(0, colon);
  return {window.empty() ? "main" : window, text.substr(colon + 1)};
}

// With a window given, only an entry of that window will do and there is no fallback to another;
// without one, the first entry is taken. Entries must not be null.
const CommandEntry* pick_item(const std::vector<CommandEntry*>& entries, std::optional<std::string_view> window) {
  if (window) {
    for (auto* e : entries)
      if (e->window == *window) return e;
    return nullptr;
  }
  return entries.empty() ? nullptr : entries.front();
}

// A null entry is a valid answer: only exists is written, as false.
std::string item_json(const CommandEntry* e) {
  JsonWriter w;
  w.object().member("exists", e != nullptr);
  if (e) w.member("label", e->label).member("checked", e->checked).member("enabled", e->enabled);
  return std::move(w.end()).take();
}

}  // namespace velmor
