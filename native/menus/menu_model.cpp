/*
 * Builds a tree of menu items from block lines with two stacks. Items go into the list on top of
 * lists_, and pending_ keeps the header of each open submenu, so between calls lists_ is one
 * longer than pending_. Closing a submenu joins its list to its header, and take_bottom hands over
 * the finished top-level list.
 */
#include "menus/menu_model.h"

#include "launcher/text.h"

namespace velmor {

void ItemBuilder::reset() {
  lists_.clear();
  // Every add writes to lists_.back(), so the bottom list must exist from the start.
  lists_.emplace_back();
  pending_.clear();
}

namespace {

// ITEM and SUB both begin with id and label; with one field the label is
// the id.
MenuItem item_with_id_and_label(const std::vector<std::string_view>& f) {
  MenuItem item;
  item.id = std::string(field(f, 0));
  item.label = std::string(f.size() == 1 ? field(f, 0) : field(f, 1));
  return item;
}

}  // namespace

void ItemBuilder::add_item(std::string_view fields_text) {
  std::vector<std::string_view> f;
  split_fields(fields_text, f);
  MenuItem item = item_with_id_and_label(f);
  item.key = std::string(field(f, 2));
  for (char c : field(f, 3)) {
    if (c == 'c') item.checked = true;
    if (c == 'd') item.disabled = true;
  }
  lists_.back().push_back(std::move(item));
}

void ItemBuilder::add_separator() {
  MenuItem item;
  item.separator = true;
  lists_.back().push_back(std::move(item));
}

void ItemBuilder::add_role(std::string_view role) {
  MenuItem item;
  item.role = std::string(role);
  lists_.back().push_back(std::move(item));
}

void ItemBuilder::open_submenu(std::string_view fields_text) {
  std::vector<std::string_view> f;
  split_fields(fields_text, f);
  pending_.push_back(item_with_id_and_label(f));
  lists_.emplace_back();
}

void ItemBuilder::close_submenu() {
  if (lists_.size() <= 1) return;  // SUBEND at the bottom level is ignored
  MenuItem item = std::move(pending_.back());
  pending_.pop_back();
  item.submenu = std::move(lists_.back());
  // The finished list has to leave the stack first, so that back() below is the parent's list.
  lists_.pop_back();
  lists_.back().push_back(std::move(item));
}

std::vector<MenuItem> ItemBuilder::take_bottom() {
  std::vector<MenuItem> bottom = std::move(lists_.front());
  reset();
  return bottom;
}

}  // namespace velmor
