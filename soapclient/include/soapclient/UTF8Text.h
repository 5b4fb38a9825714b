#pragma once
// Cutting outside text (a realm, a certificate's name, a server's message) to
// a bounded size without splitting a character.

#include <cstddef>
#include <string_view>

namespace vindral {

// The length of text's longest prefix of at most maxBytes that ends on a
// character boundary: neither inside a UTF-8 sequence nor inside one that
// text itself cuts short.
inline std::size_t utf8Cut(std::string_view text, std::size_t maxBytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t cut = maxBytes < text.size() ? maxBytes : text.size();
    std::size_t lead = cut;
    while (lead > 0 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
    if (lead > 0 && byte(lead - 1) >= 0xC0) {
        const std::size_t need = byte(lead - 1) >= 0xF0 ? 4 : byte(lead - 1) >= 0xE0 ? 3 : 2;
        if (cut - (lead - 1) < need) cut = lead - 1;
    }
    return cut;
}

}  // namespace vindral
