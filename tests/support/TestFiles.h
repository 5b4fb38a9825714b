#pragma once
// Reading the data files that tests compare against.

#include <fstream>
#include <iterator>
#include <string>

namespace vindral {

// The whole file at path as bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vindral
