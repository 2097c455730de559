// Wiping secrets on Windows: SecureZeroMemory is never optimised away.
#include <windows.h>

#include "services/secret_store.h"

namespace velmor {

void wipe(void* data, std::size_t n) {
  if (data && n) ::SecureZeroMemory(data, n);
}

}  // namespace velmor
