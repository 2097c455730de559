// The exported tray menu as com.canonical.dbusmenu hands it out: the
// properties of each node, the layout below a node to a depth, and what a
// click on the icon or an event on a node does. The glue turns these into
// D-Bus values.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "menus/menu_entries.h"
#include "menus/tray_model.h"

namespace velmor {

// A property value: s, b, i or aas (a shortcut).
using TrayShortcut = std::vector<std::vector<std::string>>;
using TrayValue = std::variant<std::string, bool, int, TrayShortcut>;
struct TrayProperty {
  std::string key;
  TrayValue value;
  bool operator==(const TrayProperty&) const = default;
};

// The command entry of a clickable item, or null.
using TrayEntryLookup = std::function<const CommandEntry*(int id)>;

// A node's properties in dbusmenu's order, only those named in `names`
// (empty: all); an item's come from its command entry. Texts are valid
// UTF-8, with mnemonic underscores doubled.
std::vector<TrayProperty> tray_node_properties(const TrayNode& n, bool root, const TrayEntryLookup& entry,
                                               const std::vector<std::string>& names = {});

// One node of a layout: its id (0 for the root), properties and children.
struct TrayLayoutNode {
  int id = 0;
  std::vector<TrayProperty> properties;
  std::vector<TrayLayoutNode> children;
};

// The node GetLayout starts from: the root for parent 0, else the node with
// that id; none for an empty tree or an unknown id.
std::optional<std::size_t> tray_layout_start(const std::vector<TrayNode>& tree, int parent);

// The layout from tree[index] down `depth` levels (-1: all of it).
TrayLayoutNode tray_layout(const std::vector<TrayNode>& tree, std::size_t index, int depth,
                           const std::vector<std::string>& names, const TrayEntryLookup& entry);

const TrayNode* tray_node_by_id(const std::vector<TrayNode>& tree, int id);

// Whether a dbusmenu event is a click on an item (not a separator or a
// submenu header).
bool tray_item_clicked(const std::vector<TrayNode>& tree, int id, std::string_view event);

// What a click on the icon does: tell the backend (TRAYCLICK) or open the
// menu. A left click opens it only when there is a menu and no primary
// action; a right click whenever there is a menu.
enum class TrayClick { event, menu };
TrayClick tray_primary_click(bool primary_action, bool has_menu);
TrayClick tray_secondary_click(bool has_menu);

}  // namespace velmor
