/*
 * Checks that hex text turns into values digit by digit and pair by pair, with an empty optional
 * for whatever is not a hex digit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/HexDigits.h"

using namespace quarventa::protocol;

namespace {

TEST(HexDigits, EachDigitInEitherCaseAndNothingElse) {
    const struct {
        char c;
        // Empty is distinct from 0, the value of '0'. Characters such as '/', ':', '@' and 'g' sit
        // right beside the valid ranges.
        std::optional<uint8_t> value;
    } cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10},  {'f', 15}, {'A', 10},    {'F', 15},
        {'g', {}}, {'G', {}}, {'/', {}},  {':', {}}, {'@', {}},    {'`', {}},
        {' ', {}}, {'x', {}}, {'\0', {}}, {'-', {}}, {'\xff', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(HexDigitValue(c.c), c.value);
    }
}

// '5' and 'A' give 5 * 16 + 10 = 0x5A; one bad digit on either side empties the result.
TEST(HexDigits, APairIsOneByteHighDigitFirst) {
    const struct {
        char high;
        char low;
        std::optional<uint8_t> value;
    } cases[] = {
        {'0', '0', 0x00}, {'0', 'a', 0x0A}, {'a', '0', 0xA0}, {'F', 'f', 0xFF},
        {'5', 'A', 0x5A}, {'g', '0', {}},   {'0', 'g', {}},   {' ', '1', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string({c.high, c.low}));
        EXPECT_EQ(HexByteValue(c.high, c.low), c.value);
    }
}

}  // namespace
