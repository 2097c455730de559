// velmor-drop-target: a window that accepts dropped files (text/uri-list)
// and prints each dropped URI on a line, then "end", for the drag-out
// tests. It prints "ready" once its window is mapped, and "over" when a
// drag first moves over it (its answer to the source already sent).
//
// usage: velmor-drop-target TITLE
#include <gtk/gtk.h>

#include <cstdio>

namespace {

void on_received(GtkWidget*, GdkDragContext* ctx, int, int, GtkSelectionData* data, guint, guint time, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) std::printf("%s\n", *u);
  std::printf("end %s\n", gdk_drag_context_get_selected_action(ctx) == GDK_ACTION_LINK ? "link" : "copy");
  std::fflush(stdout);
  g_strfreev(uris);
  gtk_drag_finish(ctx, TRUE, FALSE, time);
}

bool announced = false;

gboolean on_motion(GtkWidget*, GdkDragContext*, int, int, guint, gpointer) {
  if (!announced) {
    announced = true;
    std::printf("over\n");
    std::fflush(stdout);
  }
  return FALSE;  // the default handling has answered
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer) { announced = false; }

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "drop target");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_dest_set(area, GTK_DEST_DEFAULT_ALL, nullptr, 0, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  gtk_drag_dest_add_uri_targets(area);
  g_signal_connect(area, "drag-data-received", G_CALLBACK(on_received), nullptr);
  g_signal_connect(area, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(area, "drag-leave", G_CALLBACK(on_leave), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
