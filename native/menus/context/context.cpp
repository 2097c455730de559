/*
 * Carries the parsed CTXSUPPRESS argument into the context-menu flag, on the reader.
 */
#include "launcher/dispatcher.h"
#include "menus/context/rows.h"

namespace velmor {

void on_ctxsuppress(Engine*, Command& record) {
  context_menu_suppressed().store(record.args<ContextSuppressArgs>().suppress);
}

}  // namespace velmor
