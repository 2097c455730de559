/*
 * Answers commands that have no implementation here; AI gets fixed JSON, a status for "available"
 * and an error for other operations.
 */
#include "launcher/dispatcher.h"
#include "launcher/not_built_in/rows.h"

namespace velmor {

void on_not_built_in(Engine*, Command& record) { reply_unsupported(record.args<NotBuiltInArgs>().id); }

void on_ai(Engine*, Command& record) {
  const auto& a = record.args<AiArgs>();
  reply(a.id, a.op == "available" ? R"({"status":"unsupported"})" : R"({"ok":false,"error":"not built in"})");
}

}  // namespace velmor
