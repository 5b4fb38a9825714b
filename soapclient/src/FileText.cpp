#include "soapclient/FileText.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace vindral {

bool readWholeFile(const std::string& path, std::string& text, std::size_t limit) {
    text.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return false;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, got);
        if (text.size() > limit) {
            errno = EFBIG;
            return false;
        }
    }
    if (!std::ferror(file.get())) return true;
    // Closing must not hide why reading failed.
    const int error = errno;
    file.reset();
    errno = error;
    return false;
}

}  // namespace vindral
