// The menu item model shared by application menus, the tray menu and the
// context menu, and the item builder that turns block lines (ITEM, SEP,
// ROLEITEM, SUB, SUBEND) into it as the lines are read.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct MenuItem {
  std::string id;
  std::string label;
  std::string key;
  std::string role;  // non-empty: a role item, the other fields are ignored
  bool separator = false;
  bool checked = false;
  bool disabled = false;
  std::vector<MenuItem> submenu;
};

struct TopMenu {
  std::string title;
  std::vector<MenuItem> items;
  std::string role;
};

// Stack of item lists: the bottom list collects the current top-level
// menu's items, each open submenu adds one list above it.
class ItemBuilder {
 public:
  ItemBuilder() { reset(); }
  void reset();
  // Fields of ITEM: id, label, key, flags ("c" checked, "d" disabled).
  void add_item(std::string_view fields_text);
  void add_separator();
  void add_role(std::string_view role);
  // Fields of SUB: id, label.
  void open_submenu(std::string_view fields_text);
  void close_submenu();
  // Moves the bottom list out and resets the builder (unclosed submenus are
  // dropped with their items).
  std::vector<MenuItem> take_bottom();

 private:
  std::vector<std::vector<MenuItem>> lists_;
  std::vector<MenuItem> pending_;  // submenu headers waiting for SUBEND
};

// Header fields of a tray block.
struct TrayHeader {
  std::string title;
  std::string icon;
  std::string templ;
  std::string tooltip;
  bool primary_action = false;
};

}  // namespace velmor
