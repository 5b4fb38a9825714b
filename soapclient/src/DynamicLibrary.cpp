/*
 * Opens a shared library or throws with the loader's reason.
 */
#include "soapclient/DynamicLibrary.h"

namespace vindral {

void* openLibrary(const char* name) {
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror() forgets its text once read: call it once.
        const char* reason = ::dlerror();
        throw LibraryLoadError(std::string(name) + " cannot be loaded" + (reason ? std::string(": ") + reason : ""));
    }
    return library;
}

}  // namespace vindral
