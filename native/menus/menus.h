// The native side of menus: the menu bar of every window, the context menu
// and the command entries they share with the tray, with the commands that
// drive them (MENUEND, MENURESET@, MENUUPD, CTXEND, CTXCLEAR).
//
// Glue: GTK and WebKit. UI thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "menus/menu_entries.h"

namespace velmor {

// Connects the command handlers of menus and input (hotkeys and the tray
// too). Start-up, before the backend's commands are read.
void register_menu_commands();

// A window's share: its menu bar, and the menu accelerators and the
// developer-tools key while it has the focus. `id` is "main" or the
// secondary window's id. Call once the window's box exists; the window's
// menu state goes with the window.
void attach_window_menus(GtkWindow* window, std::string_view id);

// A page's share: the custom context menu (or none) on right-clicks.
void attach_page_menus(WebKitWebView* view);

// Builds the window's menu bar again from its own menu or the app menu
// (after a change of chrome, for a new window).
void apply_menu_bar(std::string_view id);

// Every command entry, by command id and by item id (the item queries read
// them).
CommandTable& command_table();

// Builds `items` into `shell` with command entries of `owner` (and the
// window for menu bars). Role items are left out of the tray's menus.
void build_menu_items(GtkMenuShell* shell, const std::vector<MenuItem>& items, Owner owner,
                      const std::string& window);

// A chosen entry: a role runs in `view`; an enabled entry writes `word`, a
// space and its item id.
void perform_entry(const CommandEntry& e, std::string_view word, WebKitWebView* view);

// Runs an editing role (undo, redo, cut, copy, paste, selectAll) in a page.
void perform_role(std::string_view role, WebKitWebView* view);

// Called after MENUUPD patched built entries of the tray (the tray tells
// its host that its menu changed).
void set_tray_patched_hook(void (*hook)());

}  // namespace velmor
