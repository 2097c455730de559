// Wiping secrets on POSIX: explicit_bzero is never optimised away.
#include <string.h>

#include "services/secret_store.h"

namespace velmor {

void wipe(void* data, std::size_t n) {
  if (data && n) ::explicit_bzero(data, n);
}

}  // namespace velmor
