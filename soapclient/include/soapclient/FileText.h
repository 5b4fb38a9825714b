#pragma once
// Reading a whole file, for the few files the programs read as they are: a
// settings file, a CA file, a local service description.

#include <cstddef>
#include <limits>
#include <string>

namespace vindral {

struct FileText {
    std::string text;
    // The file's permission bits, once it is open.
    unsigned mode = 0;
    // errno of a failure to open or read it; 0 when it was read, or when it
    // is no regular file or too large (problem says which).
    int error = 0;
    // It holds more than the limit.
    bool tooLarge = false;
    // Empty when the whole file is in text; else why not, in words that
    // follow the file's name: "cannot be opened (No such file or
    // directory)", "is a named pipe, not a regular file", "is larger than
    // 1048576 bytes"...
    std::string problem;

    bool ok() const { return problem.empty(); }
};

// The whole of the regular file at path, at most limit bytes of it. It is
// opened without waiting, so a named pipe or a device named by mistake is
// refused at once instead of blocking or being read forever, and judged on
// the descriptor that is read, so the mode and the text are of one file.
FileText readFileText(const std::string& path, std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace vindral
