/*
 * Checks the conversion between raw bytes and displayed text in both directions. Decoding takes
 * valid UTF-8 as such and otherwise reads the bytes as Latin-1; encoding also gets the original
 * bytes, so that unedited text can return exactly those.
 */
#include "controls/WireTextCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace quarventa::controls {
namespace {

struct DecodeCase {
    std::string bytes;
    QString shown;
};

// One bad byte moves the whole string to Latin-1: the cut sequence E7 81 shows as two characters,
// not as a replacement mark.
TEST(WireTextCodecTest, DecodesUtf8ElseLatin1) {
    const DecodeCase cases[] = {
        {"", ""},
        {"CH1", "CH1"},
        {"\xE7\x81\xAF\xE5\x85\x89", QString::fromUtf8("灯光")},
        {"Caf\xE9", QString::fromLatin1("Caf\xE9")},            // Latin-1 byte
        {"\xE7\x81", QString::fromLatin1("\xE7\x81")},          // cut sequence
        {"\xC0\xAF", QString::fromLatin1("\xC0\xAF")},          // overlong slash
        {"\xED\xA0\x80", QString::fromLatin1("\xED\xA0\x80")},  // surrogate
        {"ok\xFF", QString::fromLatin1("ok\xFF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(DecodeWireText(c.bytes), c.shown);
    }
}

TEST(WireTextCodecTest, UnchangedTextKeepsItsBytes) {
    for (std::string original : {"", "Stage left", "Caf\xE9", "\xE7\x81\xAF", "\xC0\xAF\xFE"}) {
        SCOPED_TRACE(original);
        EXPECT_EQ(EncodeWireText(DecodeWireText(original), original), original);
    }
}

TEST(WireTextCodecTest, EditedTextIsStoredAsUtf8) {
    // Once the text differs, the old encoding is dropped: E9 becomes C3 A9.
    EXPECT_EQ(EncodeWireText(QString::fromLatin1("Caf\xE9!"), "Caf\xE9"), "Caf\xC3\xA9!");
    EXPECT_EQ(EncodeWireText(QString::fromUtf8("灯"), "x"), "\xE7\x81\xAF");
    EXPECT_EQ(EncodeWireText(QString(), "x"), "");
}

}  // namespace
}  // namespace quarventa::controls
