// The launcher's own dialogs: the message dialog (alert, confirm) with the
// backend's button captions, the one-line prompt, the file dialogs of DLG,
// and the automatic answerer for unattended runs (VELMOR_TEST_AUTODLG).
//
// Every dialog is modal to its owner but does not block: the UI loop keeps
// serving commands while it is up (a second dialog may open meanwhile), and
// the answer arrives through the callback when the dialog closes, exactly
// once. Captions are shown as written: an ampersand or an underscore is a
// character, never a mnemonic. An empty caption takes the default ("OK",
// "Cancel").
//
// Glue: UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// The owner of the launcher's dialogs: the main window, or none in
// no-main-window mode.
GtkWindow* dialog_host_window();

struct MessageDialog {
  bool confirm = false;        // false: alert (one button), true: OK and Cancel
  std::string message;         // bold first line; the application title when empty
  std::string detail;          // secondary text below it, when not empty
  std::string ok_caption;      // empty: "OK"
  std::string cancel_caption;  // empty: "Cancel" (confirm only)
  std::string title;           // window title; empty: the application title
};

// `done(true)` when OK was chosen (always for an alert), else false
// (Cancel, Escape, the close box). `owner` null: the host window.
void show_message_dialog(GtkWindow* owner, const MessageDialog& d, std::function<void(bool)> done);

struct PromptDialog {
  std::string message;  // the application title when empty
  std::string initial;  // the entry's text at start, all selected
  std::string ok_caption;
  std::string cancel_caption;
  std::string title;    // window title; empty: the application title
};

// `done(text)` with the entered text (at most 2047 UTF-16 units) when OK
// (or Enter) was pressed, `done(nullopt)` when cancelled.
void show_prompt_dialog(GtkWindow* owner, const PromptDialog& d,
                        std::function<void(std::optional<std::string>)> done);

// Starts the automatic answerer when VELMOR_TEST_AUTODLG is set (1 to 15
// characters): every 200 ms the first visible dialog of the process is
// answered, OK when the value is "ok", else Cancel (the other button when
// the chosen one is missing, the close box when there is neither).
void autodlg_arm();

}  // namespace velmor
