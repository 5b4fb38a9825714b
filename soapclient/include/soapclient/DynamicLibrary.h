#pragma once
// For libraries opened at their first use rather than linked, so that
// start-up maps none of them. Each such library is reached through a table
// of its functions that one loader fills; our code never defines the
// library's own names.

#include <dlfcn.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace vindral {

// Points function at the symbol name of a library from dlopen; false when the
// library has no such symbol.
template <class F>
bool bindFunction(void* library, F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

// A library opened at first use, or one of its functions, is not there. The
// message names the library and, where it is the cause, the symbol.
class MissingLibrary : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens one library for the loader of its function table. The library stays
// loaded until the process ends: the table's pointers must outlive every
// caller.
//
//   LibraryLoader gio("libgio-2.0.so.0");
//   gio.bind(table.lookup, "g_proxy_resolver_lookup");
class LibraryLoader {
public:
    // Throws MissingLibrary naming the library and the loader's reason.
    explicit LibraryLoader(const char* library) : name_(library), handle_(::dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) {
            const char* reason = ::dlerror();
            throw MissingLibrary(std::string("Cannot load ") + library + (reason ? std::string(": ") + reason : ""));
        }
    }

    // Points function at symbol; throws MissingLibrary naming both.
    template <class F>
    void bind(F& function, const char* symbol) {
        if (!bindFunction(handle_, function, symbol))
            throw MissingLibrary(std::string(name_) + " has no function " + symbol);
    }

private:
    const char* name_;
    void* handle_;
};

// The one load-once policy of these libraries: each is tried once per process
// and what came of it, the table or why it is missing, is kept, since a library
// missing now will not appear while the program runs and trying again would
// repeat the failed search at every call.
//
//   static const LoadedOnce<CurlLibrary> library(load);
//   if (!library.api()) throw ESOAPHTTPException(library.missing());
template <class API>
class LoadedOnce {
public:
    // load returns the table, or throws MissingLibrary.
    template <class Load>
    explicit LoadedOnce(Load load) {
        try {
            api_.emplace(load());
        } catch (const MissingLibrary& e) {
            missing_ = e.what();
        }
    }

    // Null when the library is missing.
    const API* api() const { return api_ ? &*api_ : nullptr; }
    const std::string& missing() const { return missing_; }

private:
    std::optional<API> api_;
    std::string missing_;
};

}  // namespace vindral
