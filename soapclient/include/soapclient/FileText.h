#pragma once
// Reading a whole file, for the few files the programs read as they are: a
// CA file, a local service description.

#include <cstddef>
#include <limits>
#include <string>

namespace vindral {

// The whole of the file at path in text. False, with errno set, when it cannot
// be opened or read, or (EFBIG) as soon as it holds more than limit bytes, so
// that a device named by mistake is not read forever.
bool readWholeFile(const std::string& path, std::string& text,
                   std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace vindral
