#pragma once
// Letter-case rules of the wire: protocol names (HTTP media types, XML and
// SOAP names, encoding names) compare without regard to ASCII case only, never
// by the locale.

#include <string>
#include <string_view>

namespace vindral {

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

inline bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

inline bool istartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

inline std::string asciiLowered(std::string s) {
    for (char& c : s) c = asciiLower(c);
    return s;
}

}  // namespace vindral
