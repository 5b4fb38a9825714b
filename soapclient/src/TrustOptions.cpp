#include "TrustOptions.h"

#include "soapclient/Exceptions.h"
#include "soapclient/FileText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

namespace vindral {

namespace {

// The whole of a file, for a trust bundle; throws with the reason when it
// cannot be read.
std::string readWhole(const std::string& path) {
    static auto* const files = new KeptByStamp<std::string>;
    return files->get(path, [](const std::string& named) {
        FileText file = readFileText(named);
        if (!file.ok()) throw ESOAPHTTPException("The CA file " + named + " " + file.problem);
        return std::move(file.text);
    });
}

struct SystemStore {
    const char* file = nullptr;
    const char* folder = nullptr;
};

SystemStore systemStore(CURL* handle) {
    SystemStore store;
    char* file = nullptr;
    char* folder = nullptr;
    curl().easyGetinfo(handle, CURLINFO_CAINFO, &file);
    curl().easyGetinfo(handle, CURLINFO_CAPATH, &folder);
    store.file = file;
    store.folder = folder;
    return store;
}

bool isFolder(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void TrustOptions::apply(CURL* handle, const std::string& caFile) {
    const CurlLibrary& c = curl();
    const SystemStore system = systemStore(handle);
    Anchors wanted;
    wanted.file = caFile;
    if (isFolder(system.folder)) {
        // OpenSSL 3 takes tens of milliseconds to load the whole system
        // bundle, again for every connection. The hashed folder holds the
        // same authorities (the system's certificate tool writes both) and is
        // looked up as a handshake needs it; only caFile, when given, is
        // loaded whole.
        wanted.folder = system.folder;
        if (!caFile.empty()) wanted.bundle = readWhole(caFile);
    } else if (!caFile.empty()) {
        // No folder: the bundle, with caFile added, as one in-memory bundle
        // (a file named in CURLOPT_CAINFO would replace the system's bundle
        // rather than add to it).
        std::string bundle;
        if (system.file && ::access(system.file, R_OK) == 0) bundle = readWhole(system.file) + "\n";
        wanted.bundle = std::move(bundle) + readWhole(caFile);
    }
    if (anchors_ == wanted) return;
    anchors_.reset();
    if (wanted.bundle) {
        curl_blob blob{wanted.bundle->data(), wanted.bundle->size(), CURL_BLOB_COPY};
        c.easySetopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    } else {
        c.easySetopt(handle, CURLOPT_CAINFO_BLOB, nullptr);
    }
    const bool folder = !wanted.folder.empty();
    c.easySetopt(handle, CURLOPT_CAPATH, folder ? wanted.folder.c_str() : system.folder);
    // The authorities in memory take the place of a file's; with the folder
    // libcurl's default bundle stays unread.
    const char* file = system.file;
    if (!caFile.empty())
        file = caFile.c_str();
    else if (folder)
        file = nullptr;
    c.easySetopt(handle, CURLOPT_CAINFO, file);
    anchors_ = std::move(wanted);
}

SystemStoreStamp systemStoreStamp(CURL* handle) {
    const SystemStore system = systemStore(handle);
    return {stampOf(system.folder), stampOf(system.file)};
}

}  // namespace vindral
