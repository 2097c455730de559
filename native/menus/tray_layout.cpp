/*
 * Answers menu queries over a flat node vector in which children are stored as vector indexes
 * while callers speak in node ids. tray_layout_start turns a parent id into an index; tray_layout
 * recurses from that index and fills each node through tray_node_properties. The entry lookup runs
 * only for nodes that are neither root, separator nor parent. No state is kept between calls.
 */
#include "menus/tray_layout.h"

#include <algorithm>

#include "launcher/text.h"

namespace velmor {

std::vector<TrayProperty> tray_node_properties(const TrayNode& n, bool root, const TrayEntryLookup& lookup,
                                               const std::vector<std::string>& names) {
  std::vector<TrayProperty> out;
  auto add = [&](const char* key, TrayValue v) {
    if (names.empty() || std::find(names.begin(), names.end(), key) != names.end())
      out.push_back({key, std::move(v)});
  };
  // Bad UTF-8 is replaced first, then underscores are doubled.
  auto label = [](std::string_view s) { return dbusmenu_label(utf8_replace_invalid(s)); };
  if (root) {
    add("children-display", std::string("submenu"));
  } else if (n.separator) {
    add("type", std::string("separator"));
  } else if (!n.children.empty()) {
    add("label", label(n.label));
    add("children-display", std::string("submenu"));
  } else if (const CommandEntry* entry = lookup ? lookup(n.id) : nullptr) {
    // A null entry or an empty lookup skips this branch, leaving the node without properties.
    add("label", label(entry->label));
    add("enabled", entry->enabled);
    if (entry->checked) {
      add("toggle-type", std::string("checkmark"));
      add("toggle-state", 1);
    }
    // One combination in the outer list: key "s" with shift gives {{"Control", "Shift", "s"}}.
    if (!entry->accel.key.empty()) {
      std::vector<std::string> keys{"Control"};
      if (entry->accel.alt) keys.emplace_back("Alt");
      if (entry->accel.shift) keys.emplace_back("Shift");
      keys.push_back(utf8_replace_invalid(entry->accel.key));
      add("shortcut", TrayShortcut{std::move(keys)});
    }
  }
  return out;
}

std::optional<std::size_t> tray_layout_start(const std::vector<TrayNode>& tree, int parent) {
  if (tree.empty()) return std::nullopt;
  if (parent == 0) return 0;
  // The scan starts at 1, so 0 can stand for "not found".
  std::size_t index = 0;
  for (std::size_t i = 1; i < tree.size(); ++i)
    if (tree[i].id == parent) index = i;
  if (index == 0) return std::nullopt;
  return index;
}

// `index` is not range-checked; callers pass one from tray_layout_start.
TrayLayoutNode tray_layout(const std::vector<TrayNode>& tree, std::size_t index, int depth,
                           const std::vector<std::string>& names, const TrayEntryLookup& entry) {
  const TrayNode& n = tree[index];
  bool root = index == 0;
  TrayLayoutNode out;
  out.id = root ? 0 : n.id;
  out.properties = tray_node_properties(n, root, entry, names);
  // Depth 1 adds direct children only. From -1 the count moves away from 0, so recursion ends at
  // the leaves.
  if (depth != 0)
    for (int c : n.children) out.children.push_back(tray_layout(tree, std::size_t(c), depth - 1, names, entry));
  return out;
}

// The pointer goes into `tree` and dies when the vector reallocates.
const TrayNode* tray_node_by_id(const std::vector<TrayNode>& tree, int id) {
  for (const TrayNode& n : tree)
    if (n.id == id) return &n;
  return nullptr;
}

bool tray_item_clicked(const std::vector<TrayNode>& tree, int id, std::string_view event) {
  if (event != "clicked") return false;
  const TrayNode* n = tray_node_by_id(tree, id);
  return n && !n->separator && n->children.empty();
}

// Without a menu the click is still reported as an event.
TrayClick tray_primary_click(bool primary_action, bool has_menu) {
  return primary_action || !has_menu ? TrayClick::event : TrayClick::menu;
}

TrayClick tray_secondary_click(bool has_menu) { return has_menu ? TrayClick::menu : TrayClick::event; }

}  // namespace velmor
