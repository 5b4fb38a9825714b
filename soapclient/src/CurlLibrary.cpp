#include "CurlLibrary.h"

#include "soapclient/DynamicLibrary.h"
#include "soapclient/Exceptions.h"

namespace vindral {

namespace {

// libcurl's ABI has been .so.4 since 2006.
constexpr const char* kLibrary = "libcurl.so.4";

CurlLibrary load() {
    CurlLibrary c;
    void* library = openLibrary(kLibrary);
    bindFunction(library, kLibrary, c.globalInit, "curl_global_init");
    bindFunction(library, kLibrary, c.easyInit, "curl_easy_init");
    bindFunction(library, kLibrary, c.easySetopt, "curl_easy_setopt");
    bindFunction(library, kLibrary, c.easyGetinfo, "curl_easy_getinfo");
    bindFunction(library, kLibrary, c.easyCleanup, "curl_easy_cleanup");
    bindFunction(library, kLibrary, c.easyStrerror, "curl_easy_strerror");
    bindFunction(library, kLibrary, c.slistAppend, "curl_slist_append");
    bindFunction(library, kLibrary, c.slistFreeAll, "curl_slist_free_all");
    bindFunction(library, kLibrary, c.multiInit, "curl_multi_init");
    bindFunction(library, kLibrary, c.multiAddHandle, "curl_multi_add_handle");
    bindFunction(library, kLibrary, c.multiRemoveHandle, "curl_multi_remove_handle");
    bindFunction(library, kLibrary, c.multiPerform, "curl_multi_perform");
    bindFunction(library, kLibrary, c.multiPoll, "curl_multi_poll");
    bindFunction(library, kLibrary, c.multiInfoRead, "curl_multi_info_read");
    bindFunction(library, kLibrary, c.multiStrerror, "curl_multi_strerror");
    bindFunction(library, kLibrary, c.multiCleanup, "curl_multi_cleanup");
    bindFunction(library, kLibrary, c.shareInit, "curl_share_init");
    bindFunction(library, kLibrary, c.shareSetopt, "curl_share_setopt");
    bindFunction(library, kLibrary, c.shareCleanup, "curl_share_cleanup");
    if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw ESOAPHTTPException("libcurl cannot be initialised");
    return c;
}

}  // namespace

const CurlLibrary& curl() {
    // A failed load leaves the static unset, so the next call tries again.
    try {
        static const CurlLibrary library = load();
        return library;
    } catch (const LibraryLoadError& e) {
        throw ESOAPHTTPException(e.what());
    }
}

}  // namespace vindral
