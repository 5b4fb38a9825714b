/*
 * Reads a whole regular file into memory up to a limit, and reports failure in the result instead
 * of throwing for it. A failed system call sets both error and problem; a wrong file type or
 * excess size sets problem without an error number. The problem text leaves out the path, so a
 * caller can put it in front.
 */
#include "soapclient/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vindral {

namespace {

const char* notRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISFIFO(mode)) return "is a named pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

}  // namespace

FileText readFileText(const std::string& path, std::size_t limit) {
    FileText file;
    const auto fail = [&](const char* what, int error) {
        file.text.clear();
        file.error = error;
        file.problem = std::string(what) + " (" + std::strerror(error) + ")";
        return file;
    };
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before the type check could
    // refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("cannot be opened", errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail("cannot be read", errno);
    // Set before the type check, so a refused folder or device still reports its permission bits.
    file.mode = static_cast<unsigned>(st.st_mode & 07777);
    if (!S_ISREG(st.st_mode)) {
        file.problem = notRegular(st.st_mode);
        return file;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return file;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot be read", errno);
        }
        file.text.append(buffer, static_cast<std::size_t>(n));
        // A file of exactly limit bytes is accepted; one byte more discards all that was read.
        if (file.text.size() > limit) {
            file.text.clear();
            file.tooLarge = true;
            file.problem = "is larger than " + std::to_string(limit) + " bytes";
            return file;
        }
    }
}

}  // namespace vindral
