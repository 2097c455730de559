// FIND and STOPFIND answer the page call that asked for them; PRINT runs the
// page's print(); PDF prints a window without a dialog to the GTK file
// printer.
#include <gtk/gtkunixprint.h>
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/page_bridge.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "web/page_services.h"
#include "web/web_commands/rows.h"
#include "web/web_glue.h"
#include "windows/registry.h"

namespace velmor {

namespace {

// --- find ---

struct FindCall {
  std::string call_id;
};

void on_find_done(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<FindCall> call(static_cast<FindCall*>(data));
  GErrorOut err;
  GRef<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err));
  std::string json;
  if (value && !jsc_value_is_undefined(value.get())) {
    GCharPtr text(jsc_value_to_json(value.get(), 0));
    if (text) json = text.get();
  }
  settle(engine(), call->call_id, 0, find_answer(json));
}

}  // namespace

void on_find(Engine* e, Command& record) {
  const auto& r = record.args<FindArgs>();
  WebKitWebView* view = window_view(window_of_call(r.id));
  // A term that is not UTF-8 cannot be put into the script: nothing to find.
  if (!view || r.text.empty() || !is_valid_utf8(r.text)) {
    settle(e, r.id, 0, kNotFound);
    return;
  }
  std::string js = find_script(r.text, r.match_case, r.forward);
  auto call = std::make_unique<FindCall>(FindCall{std::string(r.id)});
  webkit_web_view_evaluate_javascript(view, js.data(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      &on_find_done, call.release());
}

void on_stopfind(Engine* e, Command& record) {
  const auto& r = record.args<StopFindArgs>();
  if (WebKitWebView* view = window_view(window_of_call(r.id))) evaluate_script(view, "getSelection().removeAllRanges()");
  settle(e, r.id, 0, "true");
}

// --- print ---

void on_print(Engine*, Command& r) { run_script_in_window(r.target, "window.print()"); }

namespace {

// --- PDF ---

// The name of the GTK printer that writes files, found by its backend: the
// name itself is translated.
const std::string& file_printer() {
  static std::string name;
  static bool looked = false;
  if (looked) return name;
  looked = true;
  gtk_enumerate_printers(
      [](GtkPrinter* p, gpointer) -> gboolean {
        GtkPrintBackend* backend = gtk_printer_get_backend(p);
        if (backend && std::string_view(G_OBJECT_TYPE_NAME(backend)) == "GtkPrintBackendFile") {
          name = gtk_printer_get_name(p);
          return TRUE;
        }
        return FALSE;
      },
      nullptr, nullptr, TRUE);
  if (name.empty()) std::fputs("launcher: no GTK file printer (the GTK print backends are missing)\n", stderr);
  return name;
}

// One PDF being written: to a temporary file beside the asked path, which
// takes the asked name only once the render has succeeded.
struct PdfJob {
  std::string id, path, temp;
  GRef<WebKitPrintOperation> op;
  bool failed = false;
};

void on_pdf_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* job = static_cast<PdfJob*>(data);
  job->failed = true;
  debug_log("launcher: PDF %s failed: %s\n", job->path.c_str(), error ? error->message : "");
}

void on_pdf_finished(WebKitPrintOperation*, gpointer data) {
  std::unique_ptr<PdfJob> job(static_cast<PdfJob*>(data));
  if (!job->failed && g_rename(job->temp.c_str(), job->path.c_str()) == 0) {
    reply(job->id, pdf_written(job->path));
    return;
  }
  g_unlink(job->temp.c_str());
  reply(job->id, kPdfFailed);
}

}  // namespace

void on_pdf(Engine*, Command& record) {
  const auto& r = record.args<PdfArgs>();
  std::string id(r.id);
  WebKitWebView* view = window_view(record.target);
  if (!view) {
    reply(id, kPdfNoBrowser);
    return;
  }
  auto job = std::make_unique<PdfJob>();
  job->id = id;
  job->path = unescaped(r.path);
  const std::string& printer = file_printer();
  // The reply names the path in JSON, which carries only UTF-8: a path that
  // is not could not be found again from the answer, so it is not written.
  if (printer.empty() || job->path.empty() || !is_valid_utf8(job->path)) {
    reply(id, printer.empty() ? kPdfFailedToStart : kPdfFailed);
    return;
  }
  // The temporary file also tells whether the folder can be written.
  std::string tmpl = job->path + ".XXXXXX";
  int fd = g_mkstemp(tmpl.data());
  if (fd < 0) {
    reply(id, kPdfFailed);
    return;
  }
  close(fd);
  job->temp = tmpl;
  GCharPtr uri(g_filename_to_uri(job->temp.c_str(), nullptr, nullptr));
  if (!uri) {
    g_unlink(job->temp.c_str());
    reply(id, kPdfFailed);
    return;
  }
  GRef<GtkPrintSettings> ps(gtk_print_settings_new());
  gtk_print_settings_set_printer(ps.get(), printer.c_str());
  gtk_print_settings_set(ps.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(ps.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  GRef<GtkPageSetup> setup(gtk_page_setup_new());
  job->op.reset(webkit_print_operation_new(view));
  webkit_print_operation_set_print_settings(job->op.get(), ps.get());
  webkit_print_operation_set_page_setup(job->op.get(), setup.get());
  WebKitPrintOperation* op = job->op.get();
  g_signal_connect(op, "failed", G_CALLBACK(on_pdf_failed), job.get());
  g_signal_connect(op, "finished", G_CALLBACK(on_pdf_finished), job.release());
  webkit_print_operation_print(op);
}

}  // namespace velmor
