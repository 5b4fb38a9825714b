#pragma once
// What a CA file of the settings must be for the transport's trust
// (src/TrustOptions.h) to use it: checked where the settings are read, so
// that a bad one is reported before any request is made.

#include <string>

namespace vindral {

// What is wrong with the CA file at path, as the end of a sentence about it
// ("cannot be read (No such file or directory)", "holds no PEM
// certificate"); empty when it is a readable file of PEM certificates.
std::string caFileProblem(const std::string& path);

}  // namespace vindral
