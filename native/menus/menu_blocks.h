// The menu, tray and context blocks of the command table: which block is
// open and what its lines have built so far, kept across lines. The block
// rows' splits (menus/menu_bar, menus/tray, menus/context) drive it.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "menus/menu_model.h"

namespace velmor {

class MenuBlocks {
 public:
  bool in_menu() const { return in_menu_; }
  bool in_tray() const { return in_tray_; }
  bool in_context() const { return in_ctx_; }
  bool in_any() const { return in_menu_ || in_tray_ || in_ctx_; }

  // The item lines (ITEM, SEP, ROLEITEM, SUB, SUBEND) of whichever block is open.
  ItemBuilder& items() { return builder_; }

  // MENUBEGIN[@target]: a new menu bar for `target` ("" for the
  // application's own).
  void begin_menu(std::string_view target);
  // A MENU (title) or MENUROLE (role) line starts the next top-level menu.
  void top_menu(std::string_view text, bool role);
  // MENUEND: the block's target and its menus; the block closes.
  const std::string& menu_target() const { return menu_target_; }
  std::vector<TopMenu> end_menu();

  // TRAYBEGIN with its header, TRAYEND with the icon's menu.
  void begin_tray(TrayHeader header);
  const TrayHeader& tray_header() const { return tray_; }
  std::vector<MenuItem> end_tray();

  // CTXBEGIN, CTXEND with the context menu's items.
  void begin_context();
  std::vector<MenuItem> end_context();

 private:
  void flush_top_menu();

  bool in_menu_ = false, in_tray_ = false, in_ctx_ = false;
  std::string menu_target_;
  std::vector<TopMenu> menus_;
  ItemBuilder builder_;
  TrayHeader tray_;
};

}  // namespace velmor
