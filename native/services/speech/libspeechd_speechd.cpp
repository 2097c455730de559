// speech-dispatcher's client library, loaded on the first speech command
// (see lazy_library.h): the functions the speech glue calls.
#include <libspeechd.h>

#include "services/lazy_library.h"

namespace {
// The soname carries the major version: these wrappers are built against the signatures in
// libspeechd.h, and another major version may change them.
velmor::LazyLibrary g_speechd("libspeechd.so.2");
}  // namespace

// Both lists keep their own parentheses, since a comma inside them would otherwise split the
// macro's arguments.
#define SPEECHD(result, name, failed, params, args) VELMOR_LAZY_FUNCTION(g_speechd, result, name, failed, params, args)

// The failed values are ones the callers already test for: a null connection is answered with
// "speech unavailable", and -1 from spd_cancel counts as a lost server. Functions without a result
// pass void(), an expression of type void.
SPEECHD(SPDConnection*, spd_open2, nullptr,
        (const char* client_name, const char* connection_name, const char* user_name, SPDConnectionMode mode,
         const SPDConnectionAddress* address, int autospawn, char** error_result),
        (client_name, connection_name, user_name, mode, address, autospawn, error_result))
SPEECHD(void, spd_close, void(), (SPDConnection * connection), (connection))
SPEECHD(int, spd_cancel, -1, (SPDConnection * connection), (connection))
SPEECHD(int, spd_say, -1, (SPDConnection * connection, SPDPriority priority, const char* text),
        (connection, priority, text))
SPEECHD(SPDVoice**, spd_list_synthesis_voices, nullptr, (SPDConnection * connection), (connection))
SPEECHD(int, spd_set_data_mode, -1, (SPDConnection * connection, SPDDataMode mode), (connection, mode))
SPEECHD(int, spd_set_notification_on, -1, (SPDConnection * connection, SPDNotification notification),
        (connection, notification))
SPEECHD(int, spd_set_synthesis_voice, -1, (SPDConnection * connection, const char* voice_name),
        (connection, voice_name))
SPEECHD(int, spd_set_voice_rate, -1, (SPDConnection * connection, signed int rate), (connection, rate))
SPEECHD(void, free_spd_voices, void(), (SPDVoice * *voices), (voices))
