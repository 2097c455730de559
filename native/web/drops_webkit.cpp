// Dropped files: the browser reads the drop's data while the pointer moves
// over it, so the URI list is kept from then and reported when the drop
// happens. Both handlers run before WebKit's own, which still gets the drop
// (the page's drop script keeps it from navigating).
#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "page_scripts.h"
#include "web/drops.h"
#include "web/web_content.h"
#include "web/web_glue.h"

namespace velmor {

namespace {

struct DropState {
  GdkDragContext* context = nullptr;  // the drag the paths belong to (not owned: compared only)
  std::vector<std::string> paths;
  bool have_data = false;
  bool dropped = false;
};

std::map<WebKitWebView*, DropState>& drops() {
  static std::map<WebKitWebView*, DropState> map;
  return map;
}

DropState& state_for(WebKitWebView* view, GdkDragContext* context) {
  DropState& s = drops()[view];
  if (s.context != context) s = DropState{context, {}, false, false};
  return s;
}

void report(DropState& s) {
  debug_log("dragdbg: drop-in: %zu paths\n", s.paths.size());
  if (!s.paths.empty()) send_event(drop_event(s.paths));
  s = DropState{};
}

void on_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                      gpointer) {
  GdkAtom target = gtk_selection_data_get_target(data);
  GCharPtr name(gdk_atom_name(target));
  if (!name || std::string_view(name.get()) != "text/uri-list") return;
  DropState& s = state_for(WEBKIT_WEB_VIEW(widget), context);
  if (s.have_data) return;
  s.have_data = true;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      GCharPtr path(g_filename_from_uri(*u, nullptr, nullptr));
      if (path) s.paths.emplace_back(path.get());
    }
    g_strfreev(uris);
  }
  if (s.dropped) report(s);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint, gpointer) {
  DropState& s = state_for(WEBKIT_WEB_VIEW(widget), context);
  s.dropped = true;
  if (s.have_data) report(s);
  return FALSE;
}

void on_view_destroy(GtkWidget* widget, gpointer) { drops().erase(WEBKIT_WEB_VIEW(widget)); }

}  // namespace

void attach_drops(WebKitWebView* view, WebKitUserContentManager* manager) {
  if (manager) {
    add_document_start_script(manager, page::drop_js);
  }
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), nullptr);
}

}  // namespace velmor
