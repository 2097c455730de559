// Downloads of every window through the shared web context: the policy
// decides the destination, and the download's signals become DOWNLOAD
// events.
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "web/downloads.h"
#include "web/web_glue.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"
#include "webview/detail/backends/webkit_environment.hh"

namespace velmor {

namespace {

constexpr const char* kStateKey = "velmor-download";

// What the signal handlers share about one download. It is attached to the WebKitDownload and
// freed with it. The id and url are set at the start, the file name when the destination is
// decided, and the path in start_at.
struct DownloadState {
  std::uint64_t id = 0;
  std::string url, filename, path;
  std::int64_t last_progress_ms = 0;
  bool ended = false;  // a final event went out (or must not)
};

// Null when no state was attached, so callers check before use.
DownloadState* state_of(WebKitDownload* d) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(d), kStateKey));
}

// The event only views the strings of the state, which must stay unchanged until download_event
// has built the line. Without with_path the path is null, not empty.
void send(const DownloadState& s, std::string_view state, bool with_path, std::string_view error = {}) {
  DownloadEvent e;
  e.id = s.id;
  e.url = s.url;
  e.filename = s.filename;
  if (with_path) e.path = s.path;
  e.state = state;
  e.error = error;
  send_event(download_event(e));
}

// The user's Downloads folder, made when it does not exist yet; empty when
// there is none.
std::string downloads_folder() {
  std::string folder;
  if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); d && *d) {
    folder = d;
  } else if (const char* home = g_get_home_dir(); home && *home) {
    folder = std::string(home) + "/Downloads";
  }
  // A folder that already exists counts as success here.
  if (!folder.empty() && g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    std::fprintf(stderr, "launcher: cannot make the Downloads folder %s\n", folder.c_str());
    return {};
  }
  return folder;
}

// Anything under the name, a link included (wherever it points, or if it
// points nowhere): a name is checked without following links.
bool exists(const std::string& path) {
  GStatBuf st;
  return g_lstat(path.c_str(), &st) == 0;
}

// The file name the response's Content-Disposition declares, as it stands;
// empty when there is none.
std::string declared_name(WebKitDownload* d) {
  WebKitURIResponse* response = webkit_download_get_response(d);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  char* disposition = nullptr;
  GHashTable* params = nullptr;
  if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, &params)) return {};
  GCharPtr owned(disposition);
  // The name found below points into this table, and the return copies it before the table is
  // destroyed.
  std::unique_ptr<GHashTable, decltype(&g_hash_table_destroy)> table(params, &g_hash_table_destroy);
  const auto* name = static_cast<const char*>(g_hash_table_lookup(params, "filename"));
  return name ? name : "";
}

// Gives the download its destination and reports the outcome with one event: started, cancelled
// for an empty path (the dialog was dismissed), or failed.
void start_at(WebKitDownload* d, DownloadState& s, const std::string& path) {
  if (path.empty()) {
    // Set before the cancel, which makes WebKit emit failed and then finished; on_failed would
    // otherwise send a second final event.
    s.ended = true;
    webkit_download_cancel(d);
    send(s, "cancelled", false);
    return;
  }
  s.path = path;
  // The path can end in another name than the suggested one, such as "a (2).txt" or one the user
  // typed, and later events carry this one.
  s.filename = std::string(file_name_of(path));
  // Only when every free name was taken does the plain name get replaced.
  webkit_download_set_allow_overwrite(d, exists(path));
  // WebKit takes the destination as a URI, in which a space, for example, becomes %20.
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    s.ended = true;
    webkit_download_cancel(d);
    // Reason 1 is also what interrupt_reason gives for a destination that could not be written.
    send(s, "failed", true, download_error(1));
    return;
  }
  webkit_download_set_destination(d, uri.get());
  send(s, "started", true);
}

// The save dialog of the "ask" policy: the chosen path, or empty.
std::string ask_for_path(const std::string& name) {
  Engine* e = engine();
  GtkWindow* parent = e ? e->gtk_window() : nullptr;
  GRef<GtkFileChooserNative> dialog(
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  auto* chooser = GTK_FILE_CHOOSER(dialog.get());
  // The user confirms replacing a file here, so start_at can allow the overwrite when the chosen
  // path exists.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (std::string folder = downloads_folder(); !folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  // Waits in a nested main loop, so other events are still handled while the dialog is open.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return {};
  GCharPtr path(gtk_file_chooser_get_filename(chooser));
  return path ? path.get() : "";
}

// Takes over the reference added in on_decide_destination, which keeps the download alive until
// the dialog is done. A download that ended before this ran gets no dialog.
gboolean run_save_dialog(gpointer data) {
  GRef<WebKitDownload> d(static_cast<WebKitDownload*>(data));
  if (DownloadState* s = state_of(d.get()); s && !s->ended) start_at(d.get(), *s, ask_for_path(s->filename));
  return G_SOURCE_REMOVE;
}

// Applies the policy once the suggested name is known. TRUE tells WebKit that the destination is
// handled here, even if it is set only after the dialog; FALSE leaves the choice to WebKit.
gboolean on_decide_destination(WebKitDownload* d, gchar* suggested, gpointer) {
  DownloadState* s = state_of(d);
  if (!s) return FALSE;
  // safe_file_name comes last, because suggested_name can return the name the server declared:
  // "env" with ".env" declared becomes ".env", and a declared path still has to lose its folders.
  s->filename = safe_file_name(suggested_name(suggested ? suggested : "", declared_name(d)));
  switch (download_policy(settings().downloads_mode)) {
    case DownloadPolicy::deny:
      s->ended = true;
      webkit_download_cancel(d);
      send(*s, "denied", false);
      break;
    case DownloadPolicy::ask:
      // The dialog runs after this handler has returned; the download waits
      // for its destination.
      g_idle_add(&run_save_dialog, g_object_ref(d));
      break;
    case DownloadPolicy::automatic: {
      std::string folder = downloads_folder();
      if (folder.empty()) return FALSE;  // WebKit's own destination
      start_at(d, *s, free_name(folder, s->filename, &exists));
      break;
    }
  }
  return TRUE;
}

void on_received_data(WebKitDownload* d, guint64, gpointer) {
  DownloadState* s = state_of(d);
  // The throttle is asked last because it moves last_progress_ms on. Its clock is monotonic, in
  // microseconds cut to milliseconds, so setting the system time does not disturb the 250 ms
  // spacing.
  if (!s || s->ended || !progress_due(g_get_monotonic_time() / 1000, s->last_progress_ms)) return;
  WebKitURIResponse* response = webkit_download_get_response(d);
  DownloadEvent e;
  e.id = s->id;
  e.url = s->url;
  e.filename = s->filename;
  e.path = s->path;
  e.state = "progress";
  e.bytes = static_cast<std::int64_t>(webkit_download_get_received_data_length(d));
  // A length of 0 means the server gave none; download_event turns it into -1, the same as for no
  // response.
  e.total = response ? static_cast<std::int64_t>(webkit_uri_response_get_content_length(response)) : -1;
  send_event(download_event(e));
}

void on_failed(WebKitDownload* d, GError* error, gpointer) {
  DownloadState* s = state_of(d);
  if (!s || s->ended) return;
  // WebKit emits finished after failed too, and this keeps on_finished from reporting the download
  // as done.
  s->ended = true;
  if (error && error->domain == WEBKIT_DOWNLOAD_ERROR && error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) {
    send(*s, "cancelled", false);
  } else {
    // For example, WebKit's code 499 becomes reason 12 and the text "download interrupted (12)";
    // without an error the reason is 0.
    send(*s, "failed", true, download_error(interrupt_reason(error ? error->code : 0)));
  }
}

void on_finished(WebKitDownload* d, gpointer) {
  DownloadState* s = state_of(d);
  if (!s || s->ended) return;
  s->ended = true;
  send(*s, "done", true);
}

void on_download_started(WebKitWebContext*, WebKitDownload* d, gpointer) {
  // Shared by all windows, so ids start at 1 and stay distinct while the program runs.
  static std::uint64_t counter = 0;
  auto s = std::make_unique<DownloadState>();
  s->id = ++counter;
  WebKitURIRequest* request = webkit_download_get_request(d);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  s->url = uri ? uri : "";
  // Reported if the download fails before its destination is decided.
  s->filename = "download";
  // Attached before the handlers are connected, since they all look it up. GLib calls the lambda
  // when the download goes away, and the temporary unique_ptr deletes the state.
  g_object_set_data_full(G_OBJECT(d), kStateKey, s.release(),
                         [](gpointer p) { std::unique_ptr<DownloadState>(static_cast<DownloadState*>(p)); });
  g_signal_connect(d, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(d, "received-data", G_CALLBACK(on_received_data), nullptr);
  g_signal_connect(d, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(d, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

// One connection on the shared context covers the windows. A second would run on_download_started
// twice for a download, replacing its state and doubling its handlers.
void attach_downloads() {
  static bool attached = false;
  if (attached) return;
  attached = true;
  g_signal_connect(webview::detail::shared_web_context(), "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace velmor
