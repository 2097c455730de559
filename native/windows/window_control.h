// The glue of window operations and chrome: WINOP, CHROME, DRAGWIN and
// RESIZEWIN, the main window's close and minimise rules, its dark title
// bar, minimum sizes and the rescue of windows after display changes.
//
// Glue: GTK. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "windows/window_ops.h"

namespace velmor {

// What the launcher has applied to a window, which GET win reports: whether
// it is kept above other windows (ontop, level) and the buttons its title
// bar offers (CHROME). The window manager is asked asynchronously and GTK
// does not read every part of it back, so the record is what counts.
struct AppliedState {
  bool above = false;
  WindowControls controls{true, true, true};
};
AppliedState applied_state(GtkWindow* window);

// Connects the command handlers and the automatic rescue. Start-up, before
// the backend's commands are read.
void register_window_operations();

// The main window's share: hide-on-close, hiding instead of minimising while
// off the taskbar, the dark title bar following the desktop. Start-up, once
// the main window exists.
void attach_main_window_operations(GtkWindow* main_window);

// Resizes ordered by the backend (SIZE, SIZE@, pxsize) may make a window
// smaller than its minimum: call this before such a resize. The minimum
// holds again once the window has grown to it.
void suspend_min_size(GtkWindow* window);

// Shows or hides the menu bars in a window's box by the rule of when a bar
// may show (title bar, not transparent, the window's menu-bar flag).
void update_menu_bar(GtkWindow* window);

// The tray tells whether its icon exists, a way back to a main window that
// hides on close.
void set_tray_icon_check(bool (*present)());

// Whether the left mouse button is down now, wherever the pointer is (also
// while the window manager holds the pointer for a move or resize).
bool button1_down();

// Pulls a window back into a work area when too little of it is visible
// (the "onscreen" operation; nothing for maximised or minimised windows).
void rescue_window(GtkWindow* window);

// A secondary window is gone: its id leaves the group hidden without a main
// window, so a later window under the same id is not shown with the group.
void forget_closed_window(std::string_view id);

}  // namespace velmor
