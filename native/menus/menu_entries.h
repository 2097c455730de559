// The command entries of every built menu item (menu bars, the tray menu,
// the context menu), the role table, and the pure rules of building and
// patching menus from the item model.
//
// Pure: no GTK, GLib or X11 here. Entries carry the native item as an
// opaque pointer that only the glue reads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menus/keys.h"
#include "menus/menu_model.h"

namespace velmor {

enum class Owner : std::uint8_t { menu, tray, ctx };

struct CommandEntry {
  int id = 0;
  void* native = nullptr;   // the native item
  std::string item_id;      // empty for role items
  std::string label;        // as built
  Owner owner = Owner::menu;
  bool checked = false;
  bool enabled = true;
  MenuAccel accel;          // key part and its alt/shift flags
  std::string window;       // menu bars: "main" or the secondary window's id
  std::string role;         // role items only
};

struct Role {
  std::string_view name, label, accel;
};
// The editing roles; null for a role that is not in the table.
const Role* find_role(std::string_view name);
// A role item as the native items it stands for: `standard` expands to its
// sequence (null for its separator); any other known role is itself; an
// unknown role is nothing.
std::vector<const Role*> expand_role(std::string_view name);

// Every built entry, with an index by command id and one by item id.
class CommandTable {
 public:
  // Adds an entry with the next command id (1000 first, never reused) and
  // returns it.
  CommandEntry& add(CommandEntry e);
  CommandEntry* find(int id);
  // Every entry with that item id, in command-id order.
  std::vector<CommandEntry*> with_item_id(std::string_view item_id);
  // Removes the entries of one owner; with a window, only that window's.
  // `removed` sees each entry before it goes.
  void remove(Owner owner, const std::string* window = nullptr);
  // The menu-bar entry of a window that takes a Ctrl key press: the lowest
  // command id whose key part is that one letter or digit (either case) and
  // whose alt and shift flags equal the held ones.
  const CommandEntry* match_accel(std::string_view window, char key, bool alt, bool shift) const;
  std::size_t size() const { return by_id_.size(); }
  // The command id the next entry gets.
  int next_id() const { return next_; }
  template <class F>
  void for_each(F f) const {
    for (auto& [id, e] : by_id_) f(e);
  }

 private:
  int next_ = 1000;
  std::map<int, CommandEntry> by_id_;
  std::multimap<std::string, int, std::less<>> by_item_;
};

// The top-level menus of a list that a menu bar shows, with the titles they
// show under: ordinary menus with their titles, and of the menus with a
// role only the first `edit` menu that has items, titled "Edit".
std::vector<std::pair<std::string, const std::vector<MenuItem>*>> shown_menus(const std::vector<TopMenu>& list);

// MENUUPD fields: id, label, checked, enabled (empty: unchanged).
struct MenuPatch {
  std::string id, label;
  std::optional<bool> checked, enabled;
};
MenuPatch read_menu_patch(const std::vector<std::string_view>& fields);
// Patches every item of that id at any depth.
void patch_items(std::vector<MenuItem>& items, const MenuPatch& p);
void patch_menus(std::vector<TopMenu>& list, const MenuPatch& p);

}  // namespace velmor
