#include "TrustOptions.h"

#include "soapclient/Exceptions.h"
#include "soapclient/FileText.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace vindral {

namespace {

// The file's times advance by the kernel's clock tick, so two writes of the
// same size within one tick look alike. A version changed this recently may
// still be followed by such a twin and is read again next time.
bool settled(const FileStamp& stamp) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - stamp.changed.tv_sec >= 2;
}

// The files read for trust bundles, by path, as they were when read: one
// that shows the same stamp again is not read again. Every handle of the
// process shares them.
class BundleFiles {
public:
    std::string read(const std::string& path) {
        const std::optional<FileStamp> before = stampOf(path.c_str());
        if (before) {
            const std::lock_guard lock(mutex_);
            if (const auto kept = kept_.find(path); kept != kept_.end() && kept->second.stamp == *before)
                return kept->second.text;
        }
        FileText file = readFileText(path);
        if (!file.ok()) throw ESOAPHTTPException("The CA file " + path + " " + file.problem);
        const std::optional<FileStamp> after = stampOf(path.c_str());
        const std::lock_guard lock(mutex_);
        if (before && after && *before == *after && settled(*after))
            kept_[path] = {*after, file.text};
        else
            kept_.erase(path);
        return std::move(file.text);
    }

private:
    struct Kept {
        FileStamp stamp;
        std::string text;
    };
    std::mutex mutex_;
    std::map<std::string, Kept> kept_;
};

// The whole of a file, for a trust bundle; throws with the reason when it
// cannot be read.
std::string readWhole(const std::string& path) {
    static BundleFiles* const files = new BundleFiles;
    return files->read(path);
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

std::optional<FileStamp> stampOf(const char* path) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

SystemStoreStamp systemStoreStamp(CURL* handle) {
    const SystemStore system = systemStore(handle);
    return {stampOf(system.folder), stampOf(system.file)};
}

}  // namespace vindral
