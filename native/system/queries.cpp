#include "system/queries.h"

#include <array>
#include <cmath>
#include <utility>

#include "launcher/text.h"

namespace velmor {

namespace {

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

double usable(double s) { return std::isfinite(s) && s > 0 ? s : 1.0; }

long round_div(double v, double by) { return std::lround(v / usable(by)); }

const char* word(bool b) { return b ? "true" : "false"; }

void add(std::string& out, std::string_view name, long long v) {
  out += name;
  append_int(out, v);
}

void add_fixed(std::string& out, std::string_view name, double v, int decimals) {
  out += name;
  if (!append_fixed(out, v, decimals)) out += decimals == 2 ? "1.00" : "0.000";
}

}  // namespace

Query parse_query(std::string_view query) {
  for (const auto& row : kQueries) {
    if (row.prefix ? starts_with(query, row.text) : query == row.text)
      return {row.word, row.prefix ? query.substr(row.text.size()) : std::string_view{}};
  }
  return {};
}

std::string windows_json(bool has_main, const std::vector<std::string_view>& ids) {
  std::string out = "[";
  if (has_main) out += "\"main\"";
  for (auto id : ids) {
    if (out.size() > 1) out += ',';
    append_json_quoted(id, out);
  }
  out += ']';
  return out;
}

std::string window_json(const WindowFacts& w, const std::vector<Screen>& screens) {
  const Screen* s = w.screen && *w.screen < screens.size() ? &screens[*w.screen] : nullptr;
  const double W = usable(w.scale);
  const PixelRect& o = w.outer;
  std::string out;
  out.reserve(640);
  if (s) {
    const double k = usable(s->scale);
    add(out, "{\"x\":", std::lround((o.left - s->pixels.left) / k + s->x));
    add(out, ",\"y\":", std::lround((o.top - s->pixels.top) / k + s->y));
  } else {
    add(out, "{\"x\":", round_div(o.left, W));
    add(out, ",\"y\":", round_div(o.top, W));
  }
  add(out, ",\"width\":", round_div(w.client_width, W));
  add(out, ",\"height\":", round_div(w.client_height, W));
  add(out, ",\"outer\":{\"width\":", round_div(o.width(), W));
  add(out, ",\"height\":", round_div(o.height(), W));
  out += '}';
  const std::pair<const char*, bool> flags[] = {
      {"fullscreen", w.fullscreen},       {"minimized", w.minimized}, {"visible", w.visible},
      {"focused", w.focused},             {"alwaysOnTop", w.always_on_top}, {"resizable", w.resizable},
      {"clickThrough", w.click_through},
  };
  for (const auto& [name, on] : flags) {
    out += ",\"";
    out += name;
    out += "\":";
    out += word(on);
  }
  out += ",\"level\":";
  append_json_quoted(w.level, out);
  out += ",\"allSpaces\":false,\"chrome\":{\"frame\":";
  out += word(w.frame);
  out += ",\"windowControls\":";
  // The close button (and window menu) comes with any control; a window
  // that may not be resized has no maximise button.
  out += '[';
  if (w.decorated && w.controls.closable()) {
    out += "\"close\"";
    if (w.controls.minimize) out += ",\"minimize\"";
    if (w.controls.maximize && w.resizable) out += ",\"maximize\"";
  }
  out += ']';
  out += ",\"transparent\":false,\"vibrancy\":null,\"squareCorners\":";
  out += word(w.square_corners);
  out += ",\"acceptsFirstMouse\":true},\"screen\":{";
  add(out, "\"width\":", s ? round_div(s->pixels.width(), W) : 0);
  add(out, ",\"height\":", s ? round_div(s->pixels.height(), W) : 0);
  add_fixed(out, ",\"scale\":", s ? usable(s->scale) : 1.0, 2);
  add(out, "},\"screenId\":", s ? static_cast<long long>(*w.screen) : 0);
  if (s) {
    const double k = usable(s->scale);
    add(out, ",\"local\":{\"x\":", std::lround((o.left - s->pixels.left) / k));
    add(out, ",\"y\":", std::lround((o.top - s->pixels.top) / k));
    add(out, "},\"pixels\":{\"x\":", o.left - s->pixels.left);
    add(out, ",\"y\":", o.top - s->pixels.top);
  } else {
    out += ",\"local\":{\"x\":0,\"y\":0},\"pixels\":{\"x\":0,\"y\":0";
  }
  add(out, ",\"width\":", w.client_width);
  add(out, ",\"height\":", w.client_height);
  out += "}}";
  return out;
}

std::string mouse_json(const PointerFacts& p, const std::vector<Screen>& screens) {
  auto idx = screen_of_pixel_point(screens, p.cursor.x, p.cursor.y);
  const Screen* s = idx ? &screens[*idx] : nullptr;
  const long cx = static_cast<long>(p.cursor.x) - p.client_origin.x;
  const long cy = static_cast<long>(p.cursor.y) - p.client_origin.y;
  const bool inside = cx >= 0 && cx < p.client_width && cy >= 0 && cy < p.client_height;
  std::string out;
  if (s) {
    const double k = usable(s->scale);
    add(out, "{\"x\":", std::lround((p.cursor.x - s->pixels.left) / k + s->x));
    add(out, ",\"y\":", std::lround((p.cursor.y - s->pixels.top) / k + s->y));
  } else {
    add(out, "{\"x\":", p.cursor.x);
    add(out, ",\"y\":", p.cursor.y);
  }
  add(out, ",\"window\":{\"x\":", round_div(cx, p.scale));
  add(out, ",\"y\":", round_div(cy, p.scale));
  out += ",\"inside\":";
  out += word(inside);
  add(out, "},\"screen\":{\"id\":", s ? static_cast<long long>(*idx) : 0);
  add(out, ",\"x\":", s ? s->x : 0);
  add(out, ",\"y\":", s ? s->y : 0);
  add(out, ",\"width\":", s ? s->width : 0);
  add(out, ",\"height\":", s ? s->height : 0);
  add_fixed(out, ",\"scale\":", s ? usable(s->scale) : 1.0, 2);
  out += "}}";
  return out;
}

std::string fgscreen_json(const std::vector<Screen>& screens, PixelPoint p) {
  auto idx = screen_of_pixel_point(screens, p.x, p.y);
  if (!idx) return "null";
  std::string out;
  append_int(out, static_cast<long long>(*idx));
  return out;
}

std::string idle_json(std::optional<std::uint64_t> idle_ms) {
  if (!idle_ms) return "null";
  std::string out;
  add_fixed(out, "{\"seconds\":", static_cast<double>(*idle_ms) / 1000.0, 3);
  out += '}';
  return out;
}

std::string battery_json(const std::optional<PowerFacts>& p) {
  constexpr std::uint32_t kBattery = 2, kCharging = 1;
  if (!p || p->type != kBattery || !p->present) return "null";
  std::string out = "{\"percent\":";
  if (std::isfinite(p->percentage) && p->percentage >= 0 && p->percentage <= 100)
    append_int(out, std::lround(p->percentage));
  else
    out += "null";
  out += ",\"charging\":";
  out += word(p->state == kCharging);
  out += ",\"plugged\":";
  out += word(!p->on_battery);
  out += ",\"minutesRemaining\":";
  if (p->time_to_empty > 0)
    append_int(out, p->time_to_empty / 60);
  else
    out += "null";
  out += '}';
  return out;
}

std::string process_name(std::string_view exe_path) {
  auto slash = exe_path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? exe_path : exe_path.substr(slash + 1);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".exe") name.remove_suffix(4);
  return std::string(name);
}

std::string frontmost_json(long pid, const std::optional<std::string>& name) {
  std::string out = "{\"name\":";
  if (name)
    append_json_quoted(*name, out);
  else
    out += "null";
  add(out, ",\"bundleId\":null,\"pid\":", pid);
  out += '}';
  return out;
}

ItemRef split_item_at(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return {text.empty() ? "main" : text, {}};
  std::string_view window = text.substr(0, colon);
  return {window.empty() ? "main" : window, text.substr(colon + 1)};
}

const CommandEntry* pick_item(const std::vector<CommandEntry*>& entries, std::optional<std::string_view> window) {
  if (window) {
    for (auto* e : entries)
      if (e->window == *window) return e;
    return nullptr;
  }
  return entries.empty() ? nullptr : entries.front();
}

std::string item_json(const CommandEntry* e) {
  if (!e) return "{\"exists\":false}";
  std::string out = "{\"exists\":true,\"label\":";
  append_json_quoted(e->label, out);
  out += ",\"checked\":";
  out += word(e->checked);
  out += ",\"enabled\":";
  out += word(e->enabled);
  out += '}';
  return out;
}

}  // namespace velmor
