// The tray icon: TRAYBEGIN with its header, the item lines of its menu
// (menus/menu_bar/rows.h) and TRAYEND show or update it; TRAYREMOVE takes
// it away.
//
// Pure; the handlers are in tray_dbus.cpp.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/command_split.h"

namespace velmor {

// TRAYEND: the record's tray header and items.
void on_trayend(Engine*, Command& record);
void on_trayremove(Engine*, Command& record);

namespace tray_icon {

// TRAYBEGIN[ title\ticon\ttemplate\ttooltip\tprimary]: the header stays
// with the block until TRAYEND.
inline bool split_begin(CommandParser& p, std::string_view line, Command& out, std::size_t at) {
  TrayHeader h;
  if (line.size() > at) {
    auto& f = out.fields;
    split_fields(split::rest(line, at), f);
    h.title.assign(field(f, 0));
    h.icon.assign(field(f, 1));
    h.templ.assign(field(f, 2));
    h.tooltip.assign(field(f, 3));
    h.primary_action = field(f, 4) == "1";
    f.clear();
  }
  p.blocks().begin_tray(std::move(h));
  return true;
}

inline bool split_end(CommandParser& p, std::string_view, Command& out, std::size_t) {
  std::vector<MenuItem> items = p.blocks().end_tray();
  out.hold_tray(p.blocks().tray_header(), std::move(items));
  return true;
}

inline std::string begin_faults(std::string_view line, const Command&) {
  return line.size() > 10 ? split::fields_beyond(split::rest(line, 10), 5) : std::string();
}

}  // namespace tray_icon

inline constexpr std::array kTrayRows{
    CommandRow{"TRAYBEGIN", RowTest::begins, RowWhen::always, Cmd::block, 16, 10, tray_icon::split_begin, RunOn::ui,
               nullptr, tray_icon::begin_faults},
    CommandRow{"TRAYEND", RowTest::is, RowWhen::always, Cmd::trayend, 17, 7, tray_icon::split_end, RunOn::ui, on_trayend},
    CommandRow{"TRAYREMOVE", RowTest::is, RowWhen::always, Cmd::trayremove, 18, 10, split::nothing, RunOn::ui,
               on_trayremove},
};

}  // namespace velmor
