/*
 * Shows message, prompt and file dialogs with GTK and sends each result back to the caller without
 * blocking the UI loop. on_dlg reads the kind and its arguments from the record, opens the
 * matching dialog and leaves it a callback that settles the request by its id with JSON. Message
 * and prompt dialogs go through run_async, which ties the callback to the dialog object so that a
 * response or the dialog's end fires it once. File dialogs use GTK's native chooser and carry
 * their own request through its response signal. A chain of timers can press the buttons in
 * unattended runs.
 */
#include "services/dialogs.h"

#include <memory>
#include <utility>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/page_bridge.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "services/dialog_request.h"
#include "services/dialogs/rows.h"
#include "services/services_glue.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"

namespace velmor {

namespace {

// GTK's own translated labels, with GTK's mnemonics, for the default captions.
const char* default_ok() { return g_dgettext("gtk30", "_OK"); }
const char* default_cancel() { return g_dgettext("gtk30", "_Cancel"); }

// --- an answer that fires exactly once ---------------------------------------

// Held by the dialog object: the response handler answers and destroys the
// dialog; a dialog destroyed without answering (its owner went away)
// answers as cancelled, so the caller always hears back.
struct Pending {
  std::function<void(GtkDialog*, int)> answer;
  bool answered = false;

  void fire(GtkDialog* dialog, int response) {
    // A normal close comes here twice, first from on_response and then from free_pending when the
    // dialog object goes; the flag turns the second into nothing.
    if (answered) return;
    answered = true;
    // Moved to the stack so that the callback outlives this object, should it bring the dialog
    // down while it runs.
    auto fn = std::move(answer);
    fn(dialog, response);
  }
};

constexpr const char* kPendingKey = "velmor-pending";

void on_response(GtkDialog* dialog, gint response, gpointer) {
  // Answer before destroying: the prompt's callback still has to read the entry, which goes with
  // the dialog.
  if (auto* p = static_cast<Pending*>(g_object_get_data(G_OBJECT(dialog), kPendingKey))) p->fire(dialog, response);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_pending(gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  // The dialog is already being torn down, so the callback gets null in its place and must not
  // touch widgets. The response is not OK: a confirm answers false and a prompt nullopt, while an
  // alert still answers true.
  p->fire(nullptr, GTK_RESPONSE_DELETE_EVENT);
}

// Shows `dialog` modally over `owner` and hands its response to `answer`
// (with the dialog still alive, or null when it went without a response).
void run_async(GtkDialog* dialog, GtkWindow* owner, std::function<void(GtkDialog*, int)> answer) {
  GtkWindow* w = GTK_WINDOW(dialog);
  if (owner) gtk_window_set_transient_for(w, owner);
  gtk_window_set_modal(w, TRUE);
  gtk_window_set_destroy_with_parent(w, TRUE);
  auto p = std::make_unique<Pending>();
  p->answer = std::move(answer);
  // The dialog owns the Pending from here and frees it through free_pending. This comes before the
  // window is presented, so a response finds it in place.
  g_object_set_data_full(G_OBJECT(dialog), kPendingKey, p.release(), &free_pending);
  g_signal_connect(dialog, "response", G_CALLBACK(&on_response), nullptr);
  gtk_window_present(w);
}

// A button labelled exactly `caption` (no mnemonic), or GTK's own when empty.
void add_button(GtkDialog* dialog, const std::string& caption, const char* fallback, int response) {
  if (caption.empty()) {
    gtk_dialog_add_button(dialog, fallback, response);
    return;
  }
  GtkWidget* b = gtk_button_new_with_label(caption.c_str());
  // Without this the button could not become the default, and gtk_dialog_set_default_response
  // would have no effect on it. gtk_dialog_add_button does the same for the fallback above.
  gtk_widget_set_can_default(b, TRUE);
  // run_async presents the window but does not show its children, so the button has to be made
  // visible here.
  gtk_widget_show(b);
  gtk_dialog_add_action_widget(dialog, b, response);
}

// Returns a reference to the argument or to the settings, so the result must not be kept longer
// than `title` lives.
const std::string& title_or_app(const std::string& title) { return title.empty() ? settings().title : title; }

// --- automatic answering -------------------------------------------------------

bool g_autodlg_ok = false;

// The first visible dialog among the process's top-level windows.
GtkDialog* first_visible_dialog() {
  GList* all = gtk_window_list_toplevels();
  GtkDialog* found = nullptr;
  for (GList* l = all; l && !found; l = l->next) {
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_DIALOG(l->data);
  }
  // The list is ours to free, but the windows in it are borrowed and get no unref.
  g_list_free(all);
  return found;
}

GtkWidget* button_for(GtkDialog* d, bool ok) {
  if (!ok) return gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_CANCEL);
  GtkWidget* b = gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_OK);
  // The file chooser's accept button carries ACCEPT instead of OK, the response on_file_response
  // looks for.
  return b ? b : gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_ACCEPT);
}

gboolean autodlg_tick(gpointer);

// A one-shot pause between an answer and the next round of polling: 400 ms here and 200 ms to the
// first tick make 600 ms, in which the answered dialog can go away before the next one is looked
// for.
gboolean autodlg_rest(gpointer) {
  g_timeout_add(200, &autodlg_tick, nullptr);
  return G_SOURCE_REMOVE;
}

gboolean autodlg_tick(gpointer) {
  GtkDialog* d = first_visible_dialog();
  if (!d) return G_SOURCE_CONTINUE;
  GtkWidget* b = button_for(d, g_autodlg_ok);
  // An alert has no Cancel button, so a run set to cancel presses its OK through this second
  // lookup.
  if (!b) b = button_for(d, !g_autodlg_ok);
  if (b && GTK_IS_BUTTON(b)) {
    gtk_button_clicked(GTK_BUTTON(b));
  } else if (b) {
    gtk_widget_activate(b);
  } else {
    // With neither button present, closing the window makes GTK send the dialog a delete response,
    // which counts as cancelled.
    gtk_window_close(GTK_WINDOW(d));
  }
  g_timeout_add(400, &autodlg_rest, nullptr);
  // Ends this timer, as autodlg_rest starts a new one; returning G_SOURCE_CONTINUE here would
  // leave two polling side by side.
  return G_SOURCE_REMOVE;
}

// --- file dialogs --------------------------------------------------------------

void add_filters(GtkFileChooser* chooser, const FileTypes& types) {
  GtkFileFilter* typed = gtk_file_filter_new();  // floating: the chooser takes it
  gtk_file_filter_set_name(typed, types.name.c_str());
  for (const auto& g : types.globs) gtk_file_filter_add_pattern(typed, g.c_str());
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, typed);
  gtk_file_chooser_add_filter(chooser, all);
  gtk_file_chooser_set_filter(chooser, typed);
}

// Local paths of the chosen items, in order; items without one are left out.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* l = files; l; l = l->next) {
    GCharPtr path(g_file_get_path(G_FILE(l->data)));
    if (path) out.emplace_back(path.get());
  }
  // Here both the list and the references to its files are ours, unlike the list of top-level
  // windows.
  g_slist_free_full(files, g_object_unref);
  return out;
}

// Travels as the response signal's user data: show_file_dialog releases it and on_file_response
// takes it back and frees it, so the handler may run once per request.
struct FileRequest {
  DialogKind kind;
  std::string default_ext;  // save: appended to a name typed without one
  std::function<void(std::string)> done;
};

void on_file_response(GtkNativeDialog* native, gint response, gpointer data) {
  std::unique_ptr<FileRequest> req(static_cast<FileRequest*>(data));
  GRef<GtkNativeDialog> own(native);  // the reference show_file_dialog took
  auto* chooser = GTK_FILE_CHOOSER(native);
  // Stays "null" when the user cancels, and for a single choice that has no local path. A multiple
  // choice without local paths gives an empty array instead.
  std::string answer = "null";
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths = chosen_paths(chooser);
    if (req->kind == DialogKind::open_multi) {
      answer = answer_paths(paths);
    } else if (!paths.empty()) {
      std::string path = std::move(paths.front());
      if (req->kind == DialogKind::save) path = with_default_extension(std::move(path), req->default_ext);
      answer = answer_text(path);
    }
  }
  req->done(std::move(answer));
}

void show_file_dialog(GtkWindow* owner, DialogKind kind, std::string_view types_arg, std::string_view file_name,
                      std::function<void(std::string)> done) {
  GtkFileChooserAction action = kind == DialogKind::save  ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : kind == DialogKind::dir ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  // A null label leaves the button's text to GTK; only the folder picker is given one.
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      settings().title.c_str(), owner, action, kind == DialogKind::dir ? g_dgettext("gtk30", "_Select") : nullptr, nullptr);
  if (!native) {
    done("null");
    return;
  }
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Start at home rather than among recent files (where a folder cannot be
  // picked) or in the launcher's working folder (the temporary folder).
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  if (kind == DialogKind::open_multi) gtk_file_chooser_set_select_multiple(chooser, TRUE);
  auto req = std::make_unique<FileRequest>();
  req->kind = kind;
  req->done = std::move(done);
  if (kind != DialogKind::dir && !types_arg.empty()) {
    // The cut text is a temporary, which is fine because FileTypes holds its own copies of the
    // pieces.
    FileTypes types = parse_file_types(dialog_text(types_arg));
    if (!types.empty()) {
      add_filters(chooser, types);
      // With "md,txt" the default is "md", so saving under the name "notes" answers with
      // "notes.md".
      req->default_ext = types.extensions.front();
    }
  }
  if (kind == DialogKind::save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!file_name.empty()) gtk_file_chooser_set_current_name(chooser, dialog_text(file_name).c_str());
  }
  // The request now belongs to the handler, as does the reference from
  // gtk_file_chooser_native_new; both are held until the response arrives.
  g_signal_connect(native, "response", G_CALLBACK(&on_file_response), req.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

// --- DLG -----------------------------------------------------------------------

void on_dlg(Engine*, Command& record) {
  const auto& f = record.fields;
  DialogKind kind = dialog_kind(field(f, 0));
  // Their meaning depends on the kind. Alert and confirm: message, detail, OK caption, Cancel
  // caption. Prompt: message, initial text, OK caption, Cancel caption. File dialogs: type list,
  // then the suggested name, used for save.
  std::string_view a1 = field(f, 1), a2 = field(f, 2), a3 = field(f, 3), a4 = field(f, 4);
  // The id is copied because the answer comes after this handler has returned, and the engine is
  // looked up again at that time.
  auto answer = [id = std::string(record.args<DialogArgs>().id)](const std::string& json) { settle(engine(), id, 0, json); };
  GtkWindow* owner = dialog_host_window();
  switch (kind) {
    case DialogKind::alert:
    case DialogKind::confirm: {
      MessageDialog d;
      d.confirm = kind == DialogKind::confirm;
      d.message = message_or_title(a1, settings().title);
      d.detail = a2;
      d.ok_caption = a3;
      if (d.confirm) d.cancel_caption = a4;
      show_message_dialog(owner, d, [answer](bool ok) { answer(answer_bool(ok)); });
      return;
    }
    case DialogKind::prompt: {
      PromptDialog d{std::string(a1), std::string(a2), std::string(a3), std::string(a4), {}};
      show_prompt_dialog(owner, d, [answer](std::optional<std::string> text) { answer(answer_text(text)); });
      return;
    }
    // Takes save, dir, openmulti and open, and so an unknown kind too, which dialog_kind maps to
    // open.
    default:
      show_file_dialog(owner, kind, a1, a2, answer);
      return;
  }
}

GtkWindow* dialog_host_window() {
  Engine* e = engine();
  return e ? e->gtk_window() : nullptr;
}

void show_message_dialog(GtkWindow* owner, const MessageDialog& d, std::function<void(bool)> done) {
  if (!owner) owner = dialog_host_window();
  // Every text is made valid and cut before GTK lays it out.
  const std::string message = dialog_text(d.message.empty() ? settings().title : d.message);
  // Passing the text through "%s" keeps a percent sign in it from being read as a format. The
  // parent is null because run_async sets the owner.
  GtkWidget* w = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, d.confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                        GTK_BUTTONS_NONE, "%s", message.c_str());
  if (!d.detail.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(w), "%s", dialog_text(d.detail).c_str());
  gtk_window_set_title(GTK_WINDOW(w), dialog_text(title_or_app(d.title)).c_str());
  auto* dialog = GTK_DIALOG(w);
  if (d.confirm) add_button(dialog, dialog_text(d.cancel_caption), default_cancel(), GTK_RESPONSE_CANCEL);
  add_button(dialog, dialog_text(d.ok_caption), default_ok(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
  // Copied out because `d` is the caller's and may be gone when the dialog closes.
  bool confirm = d.confirm;
  run_async(dialog, owner, [confirm, done = std::move(done)](GtkDialog*, int response) {
    // Escape on an alert gives true, since it has nothing to refuse; on a confirm it gives false.
    done(!confirm || response == GTK_RESPONSE_OK);
  });
}

void show_prompt_dialog(GtkWindow* owner, const PromptDialog& d,
                        std::function<void(std::optional<std::string>)> done) {
  if (!owner) owner = dialog_host_window();
  GtkWidget* w = gtk_dialog_new();
  auto* dialog = GTK_DIALOG(w);
  gtk_window_set_title(GTK_WINDOW(w), dialog_text(title_or_app(d.title)).c_str());
  gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
  GtkWidget* area = gtk_dialog_get_content_area(dialog);
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  GtkWidget* label = gtk_label_new(dialog_text(message_or_title(d.message, settings().title)).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // Bounds the width at which the wrapped text is laid out, so a long message grows downwards
  // instead of across the screen.
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), dialog_text(d.initial).c_str());
  // Enter in the entry triggers the dialog's default response, set to OK below.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 48);
  gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);
  gtk_widget_show_all(area);
  add_button(dialog, dialog_text(d.cancel_caption), default_cancel(), GTK_RESPONSE_CANCEL);
  add_button(dialog, dialog_text(d.ok_caption), default_ok(), GTK_RESPONSE_OK);
  // Must follow the add_button calls, because it looks for the response among the buttons already
  // there.
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
  gtk_widget_grab_focus(entry);
  // An end of -1 means the end of the text, so the first key typed replaces the initial value.
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  run_async(dialog, owner, [entry, done = std::move(done)](GtkDialog* alive, int response) {
    // Test `alive` before using `entry`: when it is null the entry has gone with the dialog and
    // the captured pointer is dangling.
    if (!alive || response != GTK_RESPONSE_OK) {
      done(std::nullopt);
      return;
    }
    // The text belongs to the entry; the truncated copy is made before on_response destroys the
    // dialog.
    done(truncate_utf16_units(gtk_entry_get_text(GTK_ENTRY(entry)), kPromptMaxUnits));
  });
}

void autodlg_arm() {
  const auto& mode = settings().test_autodlg;
  if (!mode) return;
  g_autodlg_ok = *mode == "ok";
  // Call autodlg_arm once, as each call with the setting present starts another chain of timers.
  g_timeout_add(200, &autodlg_tick, nullptr);
}

}  // namespace velmor
