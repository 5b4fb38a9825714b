#pragma once
// For libraries opened at their first use rather than linked, so that
// start-up maps none of them.

#include <dlfcn.h>

namespace vindral {

// Points function at the symbol name of a library from dlopen; false when the
// library has no such symbol.
template <class F>
bool bindFunction(void* library, F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

}  // namespace vindral
