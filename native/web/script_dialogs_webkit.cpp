// The page's alert, confirm, prompt and leave-page question as the
// launcher's own dialogs. WebKit waits for a dialog that is kept and closed
// later, so the UI loop goes on serving commands while one is up.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "launcher/settings.h"
#include "services/dialogs.h"
#include "web/page_services.h"
#include "web/web_glue.h"
#include "windows/registry.h"

namespace velmor {

namespace {

struct DialogUnref {
  // Gives back the reference taken in keep() when the last copy of the pointer goes.
  void operator()(WebKitScriptDialog* d) const { webkit_script_dialog_unref(d); }
};
using DialogRef = std::shared_ptr<WebKitScriptDialog>;

// The dialog has to outlive the signal handler, because the user answers after it has returned.
// Each callback holds a copy of this pointer.
DialogRef keep(WebKitScriptDialog* d) { return DialogRef(webkit_script_dialog_ref(d), DialogUnref{}); }

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  GtkWindow* owner = window_handle(view_window_id(view));
  // A view without a window of its own still needs an owner for its dialog.
  if (!owner) owner = dialog_host_window();
  const char* uri = webkit_web_view_get_uri(view);
  std::string caption = dialog_caption(uri ? uri : "", settings().title);
  const char* msg = webkit_script_dialog_get_message(dialog);
  std::string message = msg ? msg : "";
  DialogRef d = keep(dialog);

  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: {
      MessageDialog m;
      m.message = message;
      m.title = caption;
      // The page's script stands still until the dialog is closed, so each callback has to end
      // with this call.
      show_message_dialog(owner, m, [d](bool) { webkit_script_dialog_close(d.get()); });
      break;
    }
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
      MessageDialog m;
      m.confirm = true;
      m.message = message;
      m.title = caption;
      show_message_dialog(owner, m, [d](bool ok) {
        // The answer must be set before the close, which is what passes it on to the page.
        webkit_script_dialog_confirm_set_confirmed(d.get(), ok);
        webkit_script_dialog_close(d.get());
      });
      break;
    }
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      PromptDialog p;
      p.message = message;
      // The text may be null, and a std::string must not be built from null.
      const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
      p.initial = initial ? initial : "";
      p.title = caption;
      show_prompt_dialog(owner, p, [d](std::optional<std::string> text) {
        // Not confirmed: the page's prompt() returns null.
        if (text) webkit_script_dialog_prompt_set_text(d.get(), text->c_str());
        webkit_script_dialog_close(d.get());
      });
      break;
    }
    // The leave-page question lands here. It is answered like a confirm: true lets the page go,
    // false keeps it.
    default: {
      MessageDialog m;
      m.confirm = true;
      m.message = leave_page_message(message);
      m.title = std::string(kLeavePageCaption);
      show_message_dialog(owner, m, [d](bool ok) {
        webkit_script_dialog_confirm_set_confirmed(d.get(), ok);
        webkit_script_dialog_close(d.get());
      });
      break;
    }
  }
  // TRUE tells WebKit the dialog is handled, so it does not show its own.
  return TRUE;
}

}  // namespace

// Call it once for a view, as a second connection would show each dialog twice.
void attach_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace velmor
