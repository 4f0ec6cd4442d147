#include <gtest/gtest.h>

#include <string>

#include "protocol/WireText.h"

using namespace quarventa::protocol;

namespace {

TEST(WireText, CutNeverEndsInsideAUtf8Character) {
    struct Case {
        std::string text;
        size_t max;
        size_t expected;
    };
    const std::string e = "\xC3\xA9";       // é, two bytes
    const std::string zh = "\xE9\x80\x9A";  // 通, three bytes
    const Case cases[] = {
        {"short", 15, 5},
        {std::string(40, 'a'), 31, 31},
        {std::string(14, 'a') + e, 15, 14},   // é would straddle byte 15
        {std::string(13, 'a') + e, 15, 15},   // é ends exactly at 15
        {std::string(13, 'a') + zh, 15, 13},  // 通 would be split after one continuation
        {std::string(14, 'a') + zh, 15, 14},
        {zh + zh + zh + zh + zh + zh, 15, 15},        // five whole characters fit exactly
        {std::string(14, 'a') + "\xE9\xFF", 15, 15},  // Latin-1 bytes: cut as they stand
        {std::string(15, 'a') + "\x80", 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CutLength(c.text, c.max), c.expected);
    }
}

TEST(WireText, FieldTextStopsAtTheFirstZeroOrTheFieldEnd) {
    const unsigned char named[8] = {'C', 'H', '1', 0, 'x', 'x', 'x', 'x'};
    const unsigned char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(FieldText(named, sizeof named), "CH1");
    EXPECT_EQ(FieldText(full, sizeof full), "abcd");
}

}  // namespace
