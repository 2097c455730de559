// The UI thread's task queue: FIFO, filled from any thread, drained by one
// main-loop source so tasks run in posting order, interleaved with GTK
// events. A task may run a nested main loop; later tasks then run inside it,
// still in order.
#pragma once

#include "launcher/task.h"

namespace velmor {

void ui_post(Task task);

}  // namespace velmor
