/*
 * Hands the command's path to pipelock, leaving the engine unused.
 */
#include "launcher/pipelock/rows.h"
#include "launcher/transport.h"

namespace velmor {

void on_pipelock(Engine*, Command& record) { pipelock(record.args<PipeLockArgs>().path); }

}  // namespace velmor
