// DRAGOUT: a GTK drag of files to other applications, offered as
// text/uri-list for copying or linking. The page sends the command from a
// mouse-down handler; the drag starts only while button 1 is still down,
// and takes over the pointer grab that the press gave the web view.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "services/drag_out/rows.h"

namespace velmor {

namespace {

// One drag: the invisible widget that is its source, and the URIs it offers.
struct DragOut {
  GtkWidget* source = nullptr;
  std::vector<std::string> uris;
  bool failed = false;  // cancelled, or dropped where nothing took it
};

void dbg(const char* text) { debug_log("dragdbg: %s\n", text); }

// The effect numbers of the drag log, as on every platform: 1 copy, 4 link.
unsigned long effect_of(GdkDragAction a) {
  return (a & GDK_ACTION_COPY ? 1 : 0) | (a & GDK_ACTION_LINK ? 4 : 0) | (a & GDK_ACTION_MOVE ? 2 : 0);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* d = static_cast<DragOut*>(user);
  std::vector<const gchar*> uris;
  for (const auto& u : d->uris) uris.push_back(u.c_str());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, const_cast<gchar**>(uris.data()));
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer user) {
  static_cast<DragOut*>(user)->failed = true;
  dbg(result == GTK_DRAG_RESULT_USER_CANCELLED ? "QueryContinueDrag: CANCEL (esc)" : "drag ended without a drop");
  return FALSE;  // GTK animates the icon back
}

void on_end(GtkWidget* source, GdkDragContext* ctx, gpointer user) {
  auto* d = static_cast<DragOut*>(user);
  bool dropped = !d->failed && gdk_drag_context_get_selected_action(ctx) != 0 && gdk_drag_drop_succeeded(ctx);
  debug_log("dragdbg: DoDragDrop: returned hr=0x%lx effect=%lu\n", dropped ? 0x40100UL : 0x40101UL,
            dropped ? effect_of(gdk_drag_context_get_selected_action(ctx)) : 0UL);
  // Not from inside the widget's own signal.
  g_idle_add(
      [](gpointer w) -> gboolean {
        gtk_widget_destroy(static_cast<GtkWidget*>(w));
        return G_SOURCE_REMOVE;
      },
      source);
}

}  // namespace

void on_dragout(Engine*, Command& rec) {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = display ? gdk_seat_get_pointer(gdk_display_get_default_seat(display)) : nullptr;
  if (!pointer) return;
  GdkModifierType mask{};
  int x = 0, y = 0;
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, &x, &y, &mask);
  bool down = mask & GDK_BUTTON1_MASK;
  debug_log("dragdbg: thread start, button=%s\n", down ? "down" : "UP");
  if (!down) {
    // The page's mouse-down came too late: the user let go already.
    dbg("ABORT: button already up before DoDragDrop");
    return;
  }
  auto drag = std::make_unique<DragOut>();
  for (std::size_t i = 1; i < rec.fields.size(); ++i) {
    GRef<GFile> file(g_file_new_for_path(std::string(rec.fields[i]).c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    drag->uris.emplace_back(uri.get());
  }
  GtkWidget* source = gtk_invisible_new();
  drag->source = source;
  gtk_widget_show(source);
  DragOut* d = drag.get();
  // The widget owns the drag's state from here on.
  g_object_set_data_full(G_OBJECT(source), "velmor-drag", drag.release(),
                         [](gpointer p) { std::unique_ptr<DragOut>(static_cast<DragOut*>(p)); });
  g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), d);
  g_signal_connect(source, "drag-failed", G_CALLBACK(on_failed), d);
  g_signal_connect(source, "drag-end", G_CALLBACK(on_end), d);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  debug_log("dragdbg: DoDragDrop: entering (%zu file(s))\n", d->uris.size());
  GdkDragContext* ctx = gtk_drag_begin_with_coordinates(source, targets,
                                                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK),
                                                        1, nullptr, x, y);
  gtk_target_list_unref(targets);
  if (!ctx) {
    dbg("drag did not start");
    gtk_widget_destroy(source);
    return;
  }
  gtk_drag_set_icon_default(ctx);
}

}  // namespace velmor
