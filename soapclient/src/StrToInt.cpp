/*
 * Converts text to a signed 32-bit integer, accepting leading spaces, one sign and a hexadecimal
 * prefix before the digits. tryStrToInt reports malformed or out-of-range text as an empty
 * optional; StrToInt calls it and throws EConvertError in that case. Short plain decimals are
 * settled in a first loop, and whatever that loop cannot finish is parsed again from the start by
 * the general code.
 */
#include "soapclient/StrToInt.h"

#include "soapclient/Exceptions.h"

#include <string>

namespace vindral {

std::optional<int32_t> tryStrToInt(std::string_view s) {
    // The usual value: up to nine decimal digits, nothing else; it cannot overflow.
    if (!s.empty() && s.size() <= 9) {
        uint32_t v = 0;
        std::size_t n = 0;
        for (; n < s.size(); ++n) {
            // Unsigned arithmetic: a character below '0' wraps to a huge value, so the single test
            // d > 9 rejects both sides.
            const unsigned d = static_cast<unsigned char>(s[n]) - unsigned('0');
            if (d > 9) break;
            v = v * 10 + d;
        }
        if (n == s.size()) return static_cast<int32_t>(v);
    }
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Reached by "", "  ", "-" and "0x" alike.
    if (i == s.size()) return std::nullopt;  // no digits

    uint64_t value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        // Tested after each digit, so value fits 32 bits before the next multiplication and the
        // 64-bit sum cannot wrap, however long the text is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }

    if (hex) {
        // Eight hex digits are a 32-bit pattern: "$FFFFFFFF" is -1.
        const auto bits = static_cast<int32_t>(static_cast<uint32_t>(value));
        // Negated as unsigned because the lowest int32_t has no positive counterpart: "-$80000000"
        // yields -2147483648 again.
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
    }
    if (negative) {
        // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
        if (value > 2147483648ull) return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > 2147483647ull) return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view s) {
    if (auto v = tryStrToInt(s)) return *v;
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

}  // namespace vindral
