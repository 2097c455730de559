// libcanberra and its GTK part, loaded on the first sound (see
// lazy_library.h): the functions the sound glue calls.
#include <canberra-gtk.h>

#include <cstdarg>

#include "services/lazy_library.h"

namespace {
// libcanberra-gtk3 brings libcanberra with it; symbols are looked up in both.
velmor::LazyLibrary g_canberra("libcanberra-gtk3.so.0");
}  // namespace

#define CANBERRA(result, name, failed, params, args) \
  VELMOR_LAZY_FUNCTION(g_canberra, result, name, failed, params, args)

CANBERRA(ca_context*, ca_gtk_context_get, nullptr, (void), ())
CANBERRA(const char*, ca_strerror, "not available", (int code), (code))
CANBERRA(int, ca_proplist_create, CA_ERROR_NOTAVAILABLE, (ca_proplist * *p), (p))
CANBERRA(int, ca_proplist_destroy, CA_ERROR_NOTAVAILABLE, (ca_proplist * p), (p))
CANBERRA(int, ca_proplist_sets, CA_ERROR_NOTAVAILABLE, (ca_proplist * p, const char* key, const char* value),
         (p, key, value))
CANBERRA(int, ca_context_play_full, CA_ERROR_NOTAVAILABLE,
         (ca_context * c, uint32_t id, ca_proplist* p, ca_finish_callback_t cb, void* userdata), (c, id, p, cb, userdata))

// The library's own ca_context_play takes its properties as key and value
// texts up to a null key; a list cannot be passed on, so they are gathered
// into a property list, as it does itself.
extern "C" __attribute__((visibility("hidden"))) int ca_context_play(ca_context* c, uint32_t id, ...) {
  ca_proplist* p = nullptr;
  if (int rc = ca_proplist_create(&p); rc != CA_SUCCESS) return rc;
  va_list ap;
  va_start(ap, id);
  int rc = CA_SUCCESS;
  while (const char* key = va_arg(ap, const char*)) {
    const char* value = va_arg(ap, const char*);
    if (!value) {
      rc = CA_ERROR_INVALID;
      break;
    }
    if ((rc = ca_proplist_sets(p, key, value)) != CA_SUCCESS) break;
  }
  va_end(ap);
  if (rc == CA_SUCCESS) rc = ca_context_play_full(c, id, p, nullptr, nullptr);
  ca_proplist_destroy(p);
  return rc;
}
