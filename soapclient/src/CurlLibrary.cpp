/*
 * Opens libcurl at run time and hands out one table of its functions. load() fills the table and
 * initialises the library, curl() keeps the result and turns a failed load into an exception, and
 * loadTransportLibrary() does that work early, without reporting a failure.
 */
#include "CurlLibrary.h"

#include "soapclient/DynamicLibrary.h"
#include "soapclient/Exceptions.h"
#include "soapclient/TransportLibrary.h"

namespace vindral {

namespace {

// libcurl's ABI has been .so.4 since 2006.
constexpr const char* kLibrary = "libcurl.so.4";

CurlLibrary load() {
    CurlLibrary c;
    LibraryLoader library(kLibrary);
    library.bind(c.globalInit, "curl_global_init");
    library.bind(c.easyInit, "curl_easy_init");
    library.bind(c.easySetopt, "curl_easy_setopt");
    library.bind(c.easyGetinfo, "curl_easy_getinfo");
    library.bind(c.easyCleanup, "curl_easy_cleanup");
    library.bind(c.easyStrerror, "curl_easy_strerror");
    library.bind(c.slistAppend, "curl_slist_append");
    library.bind(c.slistFreeAll, "curl_slist_free_all");
    library.bind(c.multiInit, "curl_multi_init");
    library.bind(c.multiAddHandle, "curl_multi_add_handle");
    library.bind(c.multiRemoveHandle, "curl_multi_remove_handle");
    library.bind(c.multiPerform, "curl_multi_perform");
    library.bind(c.multiPoll, "curl_multi_poll");
    library.bind(c.multiInfoRead, "curl_multi_info_read");
    library.bind(c.multiStrerror, "curl_multi_strerror");
    library.bind(c.multiCleanup, "curl_multi_cleanup");
    library.bind(c.shareInit, "curl_share_init");
    library.bind(c.shareSetopt, "curl_share_setopt");
    library.bind(c.shareCleanup, "curl_share_cleanup");
    // Last, because it goes through a pointer bound above, and before the return, so that a caller
    // never gets a table whose library is uninitialised.
    if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw MissingLibrary("libcurl cannot be initialised");
    return c;
}

}  // namespace

const CurlLibrary& curl() {
    static const LoadedOnce<CurlLibrary> library(load);
    // Checked at each call, so every caller gets the reason, not a null table.
    if (!library.api()) throw ESOAPHTTPException(library.missing());
    return *library.api();
}

void loadTransportLibrary() {
    try {
        curl();
    } catch (const ESOAPHTTPException&) {
        // The first call says why.
    }
}

}  // namespace vindral
