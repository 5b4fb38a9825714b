#pragma once
// For libraries opened at their first use rather than linked, so that
// start-up maps none of them. Each such library is reached through a table
// of its functions that one loader fills; our code never defines the
// library's own names.

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace vindral {

// A library, or one of its functions, that cannot be had; the message names
// which.
class LibraryLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens the shared library name (dlopen); throws LibraryLoadError naming it,
// with the loader's reason, when it cannot be opened. The library stays loaded
// until the process ends.
void* openLibrary(const char* name);

// Points function at symbol of library (from openLibrary); throws
// LibraryLoadError naming both when the library has no such symbol.
template <class F>
void bindFunction(void* library, const char* libraryName, F& function, const char* symbol) {
    function = reinterpret_cast<F>(::dlsym(library, symbol));
    if (!function) throw LibraryLoadError(std::string(libraryName) + " has no function " + symbol);
}

// Points function at the symbol name of a library from dlopen; false when the
// library has no such symbol. For loaders that treat a missing library as
// "not there" rather than as an error.
template <class F>
bool bindFunction(void* library, F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

}  // namespace vindral
