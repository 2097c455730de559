// menu_baseline: the same menu bar the menus benchmark sends the launcher
// (10 menus, each with 10 submenus of 10 items), built directly with GTK in
// a bare window and realised. Prints the best of `runs` in seconds.
//
//   menu_baseline [runs]
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// Each round builds a whole new menu bar, with its submenus attached from the innermost level
// outwards, and swaps it into a window that is already on screen. The clock covers building the
// widgets, destroying the previous bar, and showing, packing and realising the new one. Events
// left over are handled after the clock is read, so they don't count towards a round.
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  // Larger than a real round, so the first one replaces it; if `runs` is 0 or less, this value
  // itself is printed.
  double best = 1e30;
  GtkWidget* old = nullptr;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    GtkWidget* bar = gtk_menu_bar_new();
    for (int m = 0; m < 10; ++m) {
      GtkWidget* top = gtk_menu_item_new_with_label(("Menu " + std::to_string(m)).c_str());
      GtkWidget* menu = gtk_menu_new();
      for (int s = 0; s < 10; ++s) {
        GtkWidget* head = gtk_menu_item_new_with_label(("Sub " + std::to_string(s)).c_str());
        GtkWidget* sub = gtk_menu_new();
        for (int i = 0; i < 10; ++i) {
          // The three indices become the digits of one number, so labels are unique within a bar:
          // m=3, s=4, i=5 gives "Item 345".
          std::string label = "Item " + std::to_string(m * 100 + s * 10 + i);
          gtk_menu_shell_append(GTK_MENU_SHELL(sub), gtk_menu_item_new_with_label(label.c_str()));
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(head), sub);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), head);
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    // The box holds one bar at a time. The first round has none to destroy, so only later rounds
    // include this cost.
    if (old) gtk_widget_destroy(old);
    gtk_widget_show_all(bar);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_widget_realize(bar);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
    old = bar;
    while (gtk_events_pending()) gtk_main_iteration();
  }
  std::printf("%.6f\n", best);
  return 0;
}
