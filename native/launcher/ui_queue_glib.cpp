#include "launcher/ui_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace velmor {

namespace {

std::mutex g_lock;
std::deque<Task> g_tasks;
bool g_scheduled = false;  // an idle source is attached; guarded by g_lock

gboolean drain(gpointer) {
  // Run a bounded batch, then yield so window events interleave.
  const gint64 deadline = g_get_monotonic_time() + 8000;
  while (true) {
    Task task;
    {
      std::lock_guard lock(g_lock);
      if (g_tasks.empty()) {
        g_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      task = std::move(g_tasks.front());
      g_tasks.pop_front();
    }
    task();
    if (g_get_monotonic_time() > deadline) return G_SOURCE_CONTINUE;
  }
}

}  // namespace

void ui_post(Task task) {
  bool schedule = false;
  {
    std::lock_guard lock(g_lock);
    g_tasks.push_back(std::move(task));
    if (!g_scheduled) schedule = g_scheduled = true;
  }
  if (schedule) {
    // Recursion allowed: a task that runs a nested loop (a modal dialog, a
    // wait for the browser) must still see the tasks queued after it.
    GSource* src = g_idle_source_new();
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(src, TRUE);
    g_source_set_callback(src, drain, nullptr, nullptr);
    g_source_attach(src, nullptr);
    g_source_unref(src);
  }
}

}  // namespace velmor
