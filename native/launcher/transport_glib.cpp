// The UI thread's event batch is sent at the end of every turn of its main
// loop: a source that is never ready and flushes the batch when asked to
// prepare, just before the loop polls.
#include <glib.h>

#include "launcher/transport.h"

namespace velmor {

namespace {

gboolean prepare(GSource*, gint* timeout) {
  flush_batched_events();
  *timeout = -1;
  return FALSE;
}
gboolean check(GSource*) { return FALSE; }
gboolean dispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

GSourceFuncs g_funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

}  // namespace

void start_event_batching() {
  batch_events_of_this_thread();
  GSource* src = g_source_new(&g_funcs, sizeof(GSource));
  // Prepared before every other source: a ready source of higher priority
  // would otherwise skip it for that turn.
  g_source_set_priority(src, G_MININT);
  g_source_set_can_recurse(src, TRUE);
  g_source_attach(src, nullptr);
  g_source_unref(src);
}

}  // namespace velmor
