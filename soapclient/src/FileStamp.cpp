/*
 * Takes a file's identity, size and times as one stamp, and tells whether a stamp's changed time
 * is at least two seconds old.
 */
#include "soapclient/FileStamp.h"

#include <time.h>

namespace vindral {

std::optional<FileStamp> stampOf(const char* path) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool settled(const FileStamp& stamp) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - stamp.changed.tv_sec >= 2;
}

}  // namespace vindral
