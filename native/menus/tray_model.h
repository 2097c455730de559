// The pure side of the tray: the menu tree that the tray exports over
// D-Bus (com.canonical.dbusmenu), the tooltip rule, the icon's pixels as
// status-notifier hosts want them, and the position answered to traypos.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menus/menu_model.h"
#include "system/screens.h"

namespace velmor {

// One node of the exported menu. Clickable items carry their command id as
// their node id; separators and submenu headers get ids of their own.
struct TrayNode {
  int id = 0;
  bool separator = false;
  std::string label;          // submenu headers (items read theirs from their entry)
  std::vector<int> children;  // node indexes; not empty for a submenu header
};

// The tree of a tray menu: node 0 is the root. Items take command ids
// from `first_command` on, in the order the native builder gives them out
// (role items are left out of tray menus).
std::vector<TrayNode> tray_tree(const std::vector<MenuItem>& items, int first_command);

// The node id for synthetic nodes starts far above any command id.
inline constexpr int kTrayNodeBase = 1 << 30;

// The tooltip: the given one, else the title, else the application title,
// cut to at most 127 UTF-16 units (never inside a character).
std::string tray_tooltip(const TrayHeader& h, std::string_view app_title);

// Menu labels for dbusmenu, where an underscore marks a mnemonic: each is
// doubled so it shows as written.
std::string dbusmenu_label(std::string_view label);

// RGBA rows (non-premultiplied, `stride` bytes apart) as the ARGB32
// big-endian bytes of an IconPixmap.
std::vector<std::uint8_t> argb_pixmap(const std::uint8_t* pixels, int width, int height, int stride, bool has_alpha);

// traypos: a pixel rectangle in points on the screen that holds its
// top-left corner (the nearest one); {"x":…,"y":…,"width":…,"height":…}.
std::string tray_position_json(const std::vector<Screen>& screens, const PixelRect& r);

}  // namespace velmor
