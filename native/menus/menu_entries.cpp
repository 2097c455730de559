/*
 * Holds the table of live menu commands and the helpers that prepare menu models for display and
 * patch them. Commands are kept by a numeric id, with a second index from item id to those
 * numbers; add and remove keep the two in step. The role and patch helpers do not touch that
 * table.
 */
#include "menus/menu_entries.h"

#include <algorithm>
#include <array>

#include "launcher/text.h"

namespace velmor {

namespace {

// expand_role picks these by position, so reordering them changes the "standard" menu.
constexpr std::array<Role, 6> kRoles{{
    {"undo", "Undo", "Ctrl+Z"},
    {"redo", "Redo", "Ctrl+Y"},
    {"cut", "Cut", "Ctrl+X"},
    {"copy", "Copy", "Ctrl+C"},
    {"paste", "Paste", "Ctrl+V"},
    {"selectAll", "Select All", "Ctrl+A"},
}};

}  // namespace

const Role* find_role(std::string_view name) {
  for (auto& r : kRoles)
    if (r.name == name) return &r;
  return nullptr;
}

// "standard" yields all six roles with a null between redo and cut, so callers must test each
// pointer. An unknown name yields an empty list.
std::vector<const Role*> expand_role(std::string_view name) {
  if (name == "standard")
    return {&kRoles[0], &kRoles[1], nullptr, &kRoles[2], &kRoles[3], &kRoles[4], &kRoles[5]};
  if (const Role* r = find_role(name)) return {r};
  return {};
}

CommandEntry& CommandTable::add(CommandEntry e) {
  e.id = next_++;
  // Several entries may share an item id, and one without an item id is reachable by number only.
  // Indexed before the move below, which takes the string away.
  if (!e.item_id.empty()) by_item_.emplace(e.item_id, e.id);
  return by_id_.emplace(e.id, std::move(e)).first->second;
}

CommandEntry* CommandTable::find(int id) {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &it->second;
}

std::vector<CommandEntry*> CommandTable::with_item_id(std::string_view item_id) {
  std::vector<CommandEntry*> out;
  auto [lo, hi] = by_item_.equal_range(item_id);
  for (auto it = lo; it != hi; ++it) out.push_back(&by_id_.at(it->second));
  // Ids only grow, so this is the order in which the entries were added.
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->id < b->id; });
  return out;
}

// A null `window` removes the owner's entries in every window.
void CommandTable::remove(Owner owner, const std::string* window) {
  for (auto it = by_id_.begin(); it != by_id_.end();) {
    const CommandEntry& e = it->second;
    if (e.owner != owner || (window && e.window != *window)) {
      ++it;
      continue;
    }
    // The index entry goes first, since `e` refers into the element erased below. Only the pair
    // with this number is removed; others sharing the item id stay.
    if (!e.item_id.empty()) {
      auto [lo, hi] = by_item_.equal_range(e.item_id);
      for (auto j = lo; j != hi; ++j)
        if (j->second == e.id) {
          by_item_.erase(j);
          break;
        }
    }
    it = by_id_.erase(it);
  }
}

const CommandEntry* CommandTable::match_accel(std::string_view window, char key, bool alt, bool shift) const {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (auto& [id, e] : by_id_) {
    // Only one-character keys can match a press; an accelerator such as "Return" is skipped here.
    if (e.owner != Owner::menu || e.window != window || e.accel.key.size() != 1) continue;
    if (lower(e.accel.key[0]) == lower(key) && e.accel.alt == alt && e.accel.shift == shift) return &e;
  }
  return nullptr;
}

// The result points into `list`, which must outlive it unchanged. Of the role menus only the first
// "edit" one with items is shown; the others are left out.
std::vector<std::pair<std::string, const std::vector<MenuItem>*>> shown_menus(const std::vector<TopMenu>& list) {
  std::vector<std::pair<std::string, const std::vector<MenuItem>*>> out;
  bool edit_shown = false;
  for (const TopMenu& m : list) {
    if (m.role.empty()) {
      out.emplace_back(m.title, &m.items);
    } else if (!edit_shown && m.role == "edit" && !m.items.empty()) {
      edit_shown = true;
      out.emplace_back("Edit", &m.items);
    }
  }
  return out;
}

MenuPatch read_menu_patch(const std::vector<std::string_view>& f) {
  MenuPatch p;
  p.id = std::string(field(f, 0));
  p.label = std::string(field(f, 1));
  // An empty field leaves the state unset, meaning no change; "1" is true and any other text
  // false.
  if (!field(f, 2).empty()) p.checked = field(f, 2) == "1";
  if (!field(f, 3).empty()) p.enabled = field(f, 3) == "1";
  return p;
}

// Does not stop at the first match: every item with the id is patched, at any submenu depth. An
// empty label keeps the old one, so a patch cannot clear it.
void patch_items(std::vector<MenuItem>& items, const MenuPatch& p) {
  for (MenuItem& it : items) {
    if (it.id == p.id) {
      if (!p.label.empty()) it.label = p.label;
      if (p.checked) it.checked = *p.checked;
      if (p.enabled) it.disabled = !*p.enabled;
    }
    patch_items(it.submenu, p);
  }
}

void patch_menus(std::vector<TopMenu>& list, const MenuPatch& p) {
  for (TopMenu& m : list) patch_items(m.items, p);
}

}  // namespace velmor
