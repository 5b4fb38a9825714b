#pragma once
// What a handle's TLS connections trust: the system's store as libcurl on
// this system finds it by default, plus the authorities of a CA file. The
// file's authorities go to libcurl as they read now, not by path: libcurl
// keys kept connections and TLS sessions on them, so a file whose contents
// were replaced in place is another trust, and a file read again unchanged
// is the same one. What a usable CA file holds is checked beside this, in
// CAFile.cpp, when the settings are read.

#include "CurlLibrary.h"
#include "soapclient/FileStamp.h"

#include <optional>
#include <string>

namespace vindral {

class TrustOptions {
public:
    // Sets handle's trust for caFile (empty: the system's store alone),
    // reading caFile again; throws ESOAPHTTPException naming the file when it
    // cannot be read. Nothing is set when nothing changed.
    void apply(CURL* handle, const std::string& caFile);

    // The handle was replaced: the next apply sets everything.
    void reset() { anchors_.reset(); }

private:
    // What is set on the handle: the folder, the file named (which keys
    // connections as well, for a settings file that names another file) and
    // the authorities in memory, if any.
    struct Anchors {
        std::string folder;
        std::string file;
        std::optional<std::string> bundle;
        bool operator==(const Anchors&) const = default;
    };
    std::optional<Anchors> anchors_;
};

// The stamps of the system's store, its folder and its bundle as libcurl on
// this system names them; unequal whenever the store visibly changed.
struct SystemStoreStamp {
    std::optional<FileStamp> folder, file;
    bool operator==(const SystemStoreStamp&) const = default;
};
SystemStoreStamp systemStoreStamp(CURL* handle);

}  // namespace vindral
