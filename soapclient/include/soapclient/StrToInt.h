#pragma once
// Text to 32-bit integer, as the desktop platform's conversion reads it:
// leading blanks skipped, an optional sign, then decimal digits, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X"; nothing may follow and
// the value must fit in 32 bits.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vindral {

std::optional<int32_t> tryStrToInt(std::string_view text);
// Throws EConvertError "'%s' is not a valid integer value".
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
int32_t StrToInt(std::string_view text);

}  // namespace vindral
