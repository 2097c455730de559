// The bare capture the launcher's CAPTURE is measured against: the first
// monitor's rectangle of the root window as a pixbuf, saved as a PNG file,
// RUNS times; prints the best time in seconds.
//
// usage: capture_baseline RUNS
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    GdkMonitor* m = gdk_display_get_monitor(gdk_display_get_default(), 0);
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    GdkPixbuf* p = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.x, r.y, r.width, r.height);
    char name[] = "/tmp/capture-baseline-XXXXXX.png";
    int fd = mkstemps(name, 4);
    close(fd);
    gdk_pixbuf_save(p, name, "png", nullptr, nullptr);
    g_object_unref(p);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    unlink(name);
    if (s < best) best = s;
  }
  std::printf("%.6f\n", best);
  return 0;
}
