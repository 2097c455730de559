// libpulse, loaded when the audio tap first starts (see lazy_library.h):
// the functions the tap calls.
#include <pulse/pulseaudio.h>

#include "services/lazy_library.h"

namespace {
// The one library handle that every wrapper below names, so it is defined ahead of them. The name
// carries the ABI version, because the plain libpulse.so normally comes only with development
// packages.
velmor::LazyLibrary g_pulse("libpulse.so.0");
}  // namespace

// `params` and `args` come in parentheses so that their commas stay inside one macro argument.
// `args` must repeat the names in `params` in the same order.
#define PULSE(result, name, failed, params, args) VELMOR_LAZY_FUNCTION(g_pulse, result, name, failed, params, args)

// The third argument is the function's failure value, picked to suit the checks in Capture: a null
// mainloop or a FAILED context state ends open() with a message, and a channel map reported
// invalid merely selects a null map. pa_stream_readable_size gives the largest size_t, which
// passes pump's `> 0` test, so it is pa_stream_peek's -1 that ends that loop. void() is a void
// expression, which a void function may return.
PULSE(pa_mainloop*, pa_mainloop_new, nullptr, (void), ())
PULSE(void, pa_mainloop_free, void(), (pa_mainloop * m), (m))
PULSE(pa_mainloop_api*, pa_mainloop_get_api, nullptr, (pa_mainloop * m), (m))
PULSE(int, pa_mainloop_prepare, -1, (pa_mainloop * m, int timeout), (m, timeout))
PULSE(int, pa_mainloop_poll, -1, (pa_mainloop * m), (m))
PULSE(int, pa_mainloop_dispatch, -1, (pa_mainloop * m), (m))
PULSE(pa_context*, pa_context_new, nullptr, (pa_mainloop_api * api, const char* name), (api, name))
PULSE(int, pa_context_connect, -1,
      (pa_context * c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api),
      (c, server, flags, api))
PULSE(void, pa_context_disconnect, void(), (pa_context * c), (c))
PULSE(void, pa_context_unref, void(), (pa_context * c), (c))
PULSE(pa_context_state_t, pa_context_get_state, PA_CONTEXT_FAILED, (const pa_context* c), (c))
PULSE(pa_operation*, pa_context_get_server_info, nullptr, (pa_context * c, pa_server_info_cb_t cb, void* userdata),
      (c, cb, userdata))
PULSE(pa_operation*, pa_context_get_sink_info_by_name, nullptr,
      (pa_context * c, const char* name, pa_sink_info_cb_t cb, void* userdata), (c, name, cb, userdata))
PULSE(void, pa_operation_unref, void(), (pa_operation * o), (o))
PULSE(int, pa_channel_map_valid, 0, (const pa_channel_map* map), (map))
PULSE(int, pa_sample_spec_valid, 0, (const pa_sample_spec* spec), (spec))
PULSE(size_t, pa_usec_to_bytes, 0, (pa_usec_t t, const pa_sample_spec* spec), (t, spec))
PULSE(pa_stream*, pa_stream_new, nullptr,
      (pa_context * c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map), (c, name, ss, map))
PULSE(int, pa_stream_connect_record, -1,
      (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags), (s, dev, attr, flags))
PULSE(int, pa_stream_disconnect, -1, (pa_stream * s), (s))
PULSE(void, pa_stream_unref, void(), (pa_stream * s), (s))
PULSE(pa_stream_state_t, pa_stream_get_state, PA_STREAM_FAILED, (const pa_stream* p), (p))
PULSE(int, pa_stream_peek, -1, (pa_stream * p, const void** data, size_t* nbytes), (p, data, nbytes))
PULSE(int, pa_stream_drop, -1, (pa_stream * p), (p))
PULSE(size_t, pa_stream_readable_size, static_cast<size_t>(-1), (const pa_stream* p), (p))
