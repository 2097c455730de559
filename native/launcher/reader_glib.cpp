// The reader's main-loop source: the backend's socket is read on the UI
// thread whenever it is readable.
#include <glib-unix.h>

#include "launcher/dispatcher.h"

namespace velmor {

namespace {

gboolean on_socket(gint fd, GIOCondition, gpointer reader) {
  return static_cast<Reader*>(reader)->on_readable(fd) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

void start_reader(int fd) {
  static Reader reader;  // lives as long as the process reads commands
  GSource* src = g_unix_fd_source_new(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
  // A handler that runs a nested loop (a modal dialog, a wait for the page)
  // goes on receiving commands inside it, as it does outside.
  g_source_set_can_recurse(src, TRUE);
  g_source_set_callback(src, G_SOURCE_FUNC(on_socket), &reader, nullptr);
  g_source_attach(src, nullptr);
  g_source_unref(src);
}

}  // namespace velmor
