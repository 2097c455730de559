/*
 * Flattens nested menu items into one vector by a depth-first walk, with parents before their
 * children and links kept as indexes. Two counters number the nodes, one for clickable items and
 * one for separators and headers. The remaining functions are independent, stateless conversions
 * of text, pixels and coordinates for the tray.
 */
#include "menus/tray_model.h"

#include "launcher/json_writer.h"

#include <algorithm>
#include <cmath>

namespace velmor {

namespace {

// The counters are references so numbering runs on through nested levels. With first_command 100,
// items A, S{B}, C get A=100, S=kTrayNodeBase, B=101, C=102.
void add_children(std::vector<TrayNode>& tree, std::size_t parent, const std::vector<MenuItem>& items, int& command,
                  int& synthetic) {
  for (const MenuItem& it : items) {
    // Skipped before any id is taken, so a role item leaves no gap in the command ids.
    if (!it.role.empty()) continue;
    TrayNode n;
    if (it.separator) {
      n.id = synthetic++;
      n.separator = true;
    } else if (it.submenu.empty()) {
      n.id = command++;
    } else {
      n.id = synthetic++;
      n.label = it.label.empty() ? it.id : it.label;
    }
    // Nodes are addressed by index because push_back may move the vector and would leave
    // references dangling.
    std::size_t index = tree.size();
    tree.push_back(std::move(n));
    tree[parent].children.push_back(int(index));
    if (!it.submenu.empty() && !it.separator) add_children(tree, index, it.submenu, command, synthetic);
  }
}

// UTF-16 units of the UTF-8 character that begins with byte `b`.
int utf16_units(unsigned char b) { return b >= 0xf0 ? 2 : 1; }
// A stray continuation byte counts as 1, so a scan over bad input still advances.
std::size_t utf8_length(unsigned char b) { return b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1; }

}  // namespace

std::vector<TrayNode> tray_tree(const std::vector<MenuItem>& items, int first_command) {
  std::vector<TrayNode> tree(1);
  int command = first_command, synthetic = kTrayNodeBase;
  add_children(tree, 0, items, command, synthetic);
  return tree;
}

std::string tray_tooltip(const TrayHeader& h, std::string_view app_title) {
  std::string_view t = !h.tooltip.empty() ? h.tooltip : !h.title.empty() ? h.title : app_title;
  std::size_t at = 0;
  int units = 0;
  while (at < t.size()) {
    auto b = static_cast<unsigned char>(t[at]);
    // At 126 units a four-byte character would make 128, so it is dropped whole.
    if (units + utf16_units(b) > 127) break;
    units += utf16_units(b);
    at += utf8_length(b);
  }
  // A character cut short at the end can push `at` past the text.
  return std::string(t.substr(0, std::min(at, t.size())));
}

std::string dbusmenu_label(std::string_view label) {
  std::string out;
  for (char c : label) {
    // Working bytewise is fine: in UTF-8 this byte never occurs inside a longer character.
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

std::vector<std::uint8_t> argb_pixmap(const std::uint8_t* pixels, int width, int height, int stride, bool has_alpha) {
  std::vector<std::uint8_t> out;
  if (!pixels || width <= 0 || height <= 0) return out;
  out.reserve(std::size_t(width) * height * 4);
  int step = has_alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    // `stride` may exceed width * step; the padding is skipped and the output is tightly packed.
    const std::uint8_t* row = pixels + std::size_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + x * step;
      out.push_back(has_alpha ? p[3] : 255);
      out.push_back(p[0]);
      out.push_back(p[1]);
      out.push_back(p[2]);
    }
  }
  return out;
}

std::string tray_position_json(const std::vector<Screen>& screens, const PixelRect& r) {
  // These defaults pass pixels through unchanged when no screen is found.
  double s = 1, px = 0, py = 0, x0 = 0, y0 = 0;
  if (auto i = screen_of_pixel_point(screens, r.left, r.top)) {
    const Screen& sc = screens[*i];
    s = sc.scale > 0 ? sc.scale : 1;
    px = sc.pixels.left;
    py = sc.pixels.top;
    x0 = sc.x;
    y0 = sc.y;
  }
  // With scale 2, px 1920 and x0 960, left 2020 becomes 100 / 2 + 960 = 1010.
  auto round = [](double v) { return static_cast<long>(std::lround(v)); };
  JsonWriter w;
  w.object().member("x", round((r.left - px) / s + x0)).member("y", round((r.top - py) / s + y0));
  w.member("width", round(r.width() / s)).member("height", round(r.height() / s));
  return std::move(w.end()).take();
}

}  // namespace velmor
