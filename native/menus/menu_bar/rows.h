// The menu bar: MENUBEGIN to MENUEND builds the application's bar (or a
// window's, MENUBEGIN@id), MENURESET@id gives a window the application's bar
// back, MENUUPD patches an item. The item lines (ITEM, SEP, ROLEITEM, SUB,
// SUBEND) are read in any open block, tray and context ones too; the block
// state is the parser's (menus/menu_blocks.h).
//
// Pure; the handlers are in menus_gtk.cpp.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "launcher/command_split.h"

namespace velmor {

// MENURESET@window
struct MenuResetArgs {
  std::string_view window;
  auto views() { return std::tie(window); }
};

// MENUEND: the record's target ("" for the application's bar) and menus.
// MENUUPD[@window] id\tlabel\tchecked\tenabled: the record's target ("" for
// every bar) and its four fields.
void on_menuend(Engine*, Command& record);
void on_menureset(Engine*, Command& record);
void on_menuupd(Engine*, Command& record);

namespace menu_bar {

inline bool split_begin(CommandParser& p, std::string_view line, Command&, std::size_t at) {
  p.blocks().begin_menu(split::rest(line, at));
  return true;
}

template <bool Role>
bool split_top_menu(CommandParser& p, std::string_view line, Command&, std::size_t at) {
  p.blocks().top_menu(split::rest(line, at), Role);
  return true;
}

// An item line with its text at `at`, or without one.
template <void (ItemBuilder::*Add)(std::string_view)>
bool split_item(CommandParser& p, std::string_view line, Command&, std::size_t at) {
  (p.blocks().items().*Add)(split::rest(line, at));
  return true;
}
template <void (ItemBuilder::*Add)()>
bool split_mark(CommandParser& p, std::string_view, Command&, std::size_t) {
  (p.blocks().items().*Add)();
  return true;
}

inline bool split_end(CommandParser& p, std::string_view, Command& out, std::size_t) {
  MenuBlocks& b = p.blocks();
  std::vector<TopMenu> menus = b.end_menu();
  out.hold_menus(b.menu_target(), std::move(menus));
  return true;
}

// The four fields of MENUUPD; the space form patches every bar.
inline bool split_update(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view args;
  if (!split::target_at(line, at, out.target, args, {})) return false;
  split_fields(args, out.fields);
  out.fields.resize(4);
  return true;
}

inline std::string update_faults(std::string_view line, const Command& record) {
  return split::fields_beyond(split::args_after_target(line, 8, record), 4);
}

// A line of a block: it changes the block state only, and runs nothing.
constexpr CommandRow block_row(std::string_view word, RowTest test, RowWhen when, std::uint8_t row, RowSplit split) {
  return {word, test, when, Cmd::block, row, static_cast<std::uint8_t>(word.size()), split, RunOn::ui, nullptr};
}

}  // namespace menu_bar

inline constexpr std::array kMenuBarRows{
    CommandRow{"MENUBEGIN", RowTest::is_or_at, RowWhen::always, Cmd::block, 11, 10, menu_bar::split_begin,
               RunOn::ui, nullptr},
    CommandRow{"MENURESET@", RowTest::begins, RowWhen::always, Cmd::menureset, 12, 10,
               split::rest_only<MenuResetArgs, &MenuResetArgs::window>, RunOn::ui, on_menureset},
    menu_bar::block_row("MENU ", RowTest::begins, RowWhen::in_menu, 13, menu_bar::split_top_menu<false>),
    menu_bar::block_row("MENUROLE ", RowTest::begins, RowWhen::in_menu, 13, menu_bar::split_top_menu<true>),
    menu_bar::block_row("ITEM ", RowTest::begins, RowWhen::in_block, 14,
                        menu_bar::split_item<&ItemBuilder::add_item>),
    menu_bar::block_row("SEP", RowTest::is, RowWhen::in_block, 14, menu_bar::split_mark<&ItemBuilder::add_separator>),
    menu_bar::block_row("ROLEITEM ", RowTest::begins, RowWhen::in_block, 14,
                        menu_bar::split_item<&ItemBuilder::add_role>),
    menu_bar::block_row("SUB ", RowTest::begins, RowWhen::in_block, 14,
                        menu_bar::split_item<&ItemBuilder::open_submenu>),
    menu_bar::block_row("SUBEND", RowTest::is, RowWhen::in_block, 14,
                        menu_bar::split_mark<&ItemBuilder::close_submenu>),
    CommandRow{"MENUEND", RowTest::is, RowWhen::always, Cmd::menuend, 15, 7, menu_bar::split_end, RunOn::ui,
               on_menuend},
    CommandRow{"MENUUPD", RowTest::space_or_at, RowWhen::always, Cmd::menuupd, 26, 8, menu_bar::split_update,
               RunOn::ui, on_menuupd, menu_bar::update_faults},
};

}  // namespace velmor
