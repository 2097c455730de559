// Libraries that only some commands need (the audio tap's libpulse,
// speech-dispatcher, libcanberra) are loaded on the first call into them,
// not when the launcher starts: an application that never uses them does
// not pay for mapping and relocating them and the codecs they pull in.
//
// Each such library gets a glue file that defines, under the library's own
// names and with the prototypes of its headers, the functions the launcher
// calls; each forwards to the library loaded here. When the library cannot
// be loaded the function answers as the library does for a failure, so the
// callers' own error paths run.
#pragma once

#include <dlfcn.h>

#include <mutex>

#include "launcher/settings.h"

namespace velmor {

class LazyLibrary {
 public:
  explicit LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The library's own definition of `name`; null when it is missing.
  void* symbol(const char* name) {
    std::call_once(once_, [this] {
      handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
      if (!handle_) debug_log("launcher: cannot load %s: %s\n", soname_, ::dlerror());
    });
    return handle_ ? ::dlsym(handle_, name) : nullptr;
  }

 private:
  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;  // kept for the life of the process
};

}  // namespace velmor

// Defines `name` (declared by the library's header) to forward to `lib`;
// `failed` is what it returns when the library is missing. Hidden, so only
// the launcher's own calls come here, never another library's.
#define VELMOR_LAZY_FUNCTION(lib, result, name, failed, params, args)                     \
  extern "C" __attribute__((visibility("hidden"))) result name params {                 \
    static const auto real = reinterpret_cast<decltype(&::name)>((lib).symbol(#name)); \
    if (!real) return failed;                                                           \
    return real args;                                                                   \
  }
