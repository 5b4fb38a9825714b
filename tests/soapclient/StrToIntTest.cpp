#include "soapclient/Exceptions.h"
#include "soapclient/StrToInt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vindral;

namespace {

TEST(StrToInt, ReadsTheTextsThePlatformReads) {
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } rows[] = {
        {"0", 0},
        {"12", 12},
        {"   7", 7},  // leading blanks are skipped
        {"-12", -12},
        {"+12", 12},
        {" -$1F", -31},
        {"$1F", 31},
        {"x1f", 31},
        {"X10", 16},
        {"0x10", 16},
        {"0X10", 16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$FFFFFFFF", -1},  // eight hex digits are a 32-bit pattern
        {"$7FFFFFFF", 2147483647},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"12 ", std::nullopt},  // nothing may follow the digits
        {"1a", std::nullopt},
        {"a1", std::nullopt},
        {"\t7", std::nullopt},
        {"- 7", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"1e3", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999", std::nullopt},
        {"$100000000", std::nullopt},
        {"1,000", std::nullopt},
        // plain digits are read on a shorter way up to nine of them: its edges
        {"999999999", 999999999},
        {"1000000000", 1000000000},
        {"000000012", 12},
        {"12/", std::nullopt},
        {"12\xC3\xA9", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("'") + row.text + "'");
        EXPECT_EQ(tryStrToInt(row.text), row.value);
    }
}

TEST(StrToInt, FailureCarriesThePlatformMessage) {
    try {
        StrToInt("12 ");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12 ' is not a valid integer value");
    }
    EXPECT_EQ(StrToInt("  42"), 42);
}

}  // namespace
