/*
 * Opens a library once, at construction, and keeps either the handle for later lookups or the
 * reason it failed.
 */
#include "host/shared_library/shared_library.h"

#include <dlfcn.h>

namespace shared_library {

SharedLibrary::SharedLibrary(const char* soname) {
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror clears its message when read, so one result is kept and tested.
    const char* why = dlerror();
    error_ = std::string("cannot load ") + soname + (why ? std::string(": ") + why : "");
  }
}

void* SharedLibrary::Find(const char* symbol) const {
  return handle_ != nullptr ? dlsym(handle_, symbol) : nullptr;
}

}  // namespace shared_library
