// libcurl's entry points as the transport calls them, bound to the shared
// library at the first call instead of at program start: libcurl pulls in a
// few dozen libraries (TLS, HTTP/2, IDN, LDAP, Kerberos...), and a window that
// has made no call yet needs none of them. The programs do not link libcurl;
// these definitions stand in for its own and forward to it.
//
// Keep in sync with the curl_* functions the transport uses: one missing here
// is an undefined symbol at link time.

// The type-checking macros would turn the definitions below into calls.
#define CURL_DISABLE_TYPECHECK
#include "soapclient/DynamicLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

namespace vindral {

namespace {

// libcurl's ABI has been .so.4 since 2006.
constexpr const char* kLibrary = "libcurl.so.4";

struct CurlApi {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

// Loaded once; null when the library or one of its functions is missing. The
// library stays loaded until the process ends.
const CurlApi* api() {
    static const CurlApi* const loaded = []() -> const CurlApi* {
        void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static CurlApi a;
        const bool complete = bindFunction(library, a.globalInit, "curl_global_init") &&
                              bindFunction(library, a.easyInit, "curl_easy_init") &&
                              bindFunction(library, a.easySetopt, "curl_easy_setopt") &&
                              bindFunction(library, a.easyGetinfo, "curl_easy_getinfo") &&
                              bindFunction(library, a.easyPerform, "curl_easy_perform") &&
                              bindFunction(library, a.easyCleanup, "curl_easy_cleanup") &&
                              bindFunction(library, a.easyStrerror, "curl_easy_strerror") &&
                              bindFunction(library, a.slistAppend, "curl_slist_append") &&
                              bindFunction(library, a.slistFreeAll, "curl_slist_free_all");
        return complete ? &a : nullptr;
    }();
    return loaded;
}

}  // namespace
}  // namespace vindral

// libcurl's own C entry points, defined here over the library loaded on
// demand: they keep their global names.
using vindral::api;
using vindral::CurlApi;

// The transport initialises libcurl before anything else, so a library that
// cannot be loaded fails the call there, as a failed initialisation.
CURLcode curl_global_init(long flags) {
    const CurlApi* a = api();
    return a ? a->globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const CurlApi* a = api();
    return a ? a->easyInit() : nullptr;
}

// libcurl's header fixes these signatures: an enum before the "...", which
// clang flags for va_start. libcurl reads its own arguments the same way, and
// the enum is passed as the int it promotes to.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The argument's type follows from the option's number range, as libcurl
// itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const CurlApi* a = api();
    if (!a) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = a->easySetopt(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        rc = a->easySetopt(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        rc = a->easySetopt(handle, option, va_arg(args, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        rc = a->easySetopt(handle, option, va_arg(args, curl_off_t));
    } else {
        rc = a->easySetopt(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

// Every CURLINFO takes a pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const CurlApi* a = api();
    if (!a) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode rc = a->easyGetinfo(handle, info, va_arg(args, void*));
    va_end(args);
    return rc;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

CURLcode curl_easy_perform(CURL* handle) {
    const CurlApi* a = api();
    return a ? a->easyPerform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
    if (const CurlApi* a = api()) a->easyCleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    const CurlApi* a = api();
    return a ? a->easyStrerror(code) : "libcurl cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
    const CurlApi* a = api();
    return a ? a->slistAppend(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (const CurlApi* a = api()) a->slistFreeAll(list);
}
