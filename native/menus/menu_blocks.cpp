/*
 * Collects the lines of menu, tray and context blocks until their end line hands over the result.
 * All three share one item builder, so each begin resets it and drops whatever an unfinished block
 * had built.
 */
#include "menus/menu_blocks.h"

#include <utility>

namespace velmor {

void MenuBlocks::flush_top_menu() {
  std::vector<MenuItem> items = builder_.take_bottom();
  // Items that come before the first top-level menu have no owner and are dropped.
  if (!menus_.empty()) menus_.back().items = std::move(items);
}

void MenuBlocks::begin_menu(std::string_view target) {
  menu_target_.assign(target);
  menus_.clear();
  builder_.reset();
  in_menu_ = true;
}

void MenuBlocks::top_menu(std::string_view text, bool role) {
  // The builder still holds the previous menu's items; they must be stored before a new last menu
  // exists, or they would land in the wrong one.
  flush_top_menu();
  TopMenu& m = menus_.emplace_back();
  (role ? m.role : m.title).assign(text);
}

std::vector<TopMenu> MenuBlocks::end_menu() {
  flush_top_menu();
  in_menu_ = false;
  // A copy: the menus stay for a MENUEND without a new block.
  return menus_;
}

void MenuBlocks::begin_tray(TrayHeader header) {
  tray_ = std::move(header);
  builder_.reset();
  in_tray_ = true;
}

std::vector<MenuItem> MenuBlocks::end_tray() {
  in_tray_ = false;
  return builder_.take_bottom();
}

void MenuBlocks::begin_context() {
  builder_.reset();
  in_ctx_ = true;
}

std::vector<MenuItem> MenuBlocks::end_context() {
  in_ctx_ = false;
  return builder_.take_bottom();
}

}  // namespace velmor
