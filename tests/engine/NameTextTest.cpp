/*
 * Checks the path of a name between its raw bytes, the text shown for it and the fixed-size field
 * that stores it. NameText turns bytes into UTF-8, NameBytes turns the text back into bytes, and
 * StoreName writes bytes into a field with a terminator. NameBytes is given the original bytes as
 * well, because the shown text alone does not tell whether an accented letter was stored as UTF-8
 * or Latin-1. The tests share no state, and the larger ones run through tables of cases.
 */
#include "engine/NameText.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quarventa::engine {
namespace {

struct TextCase {
    std::string bytes;
    std::string shown;  // UTF-8
};

TEST(NameText, ShowsUtf8AsItIsElseEachByteAsLatin1) {
    // The choice is made for the whole string, not character by character. In "Caf\xE9" the last
    // byte would open a three-byte sequence, but nothing follows it, so the string is not UTF-8
    // and E9 becomes C3 A9. Overlong forms, surrogates and values above U+10FFFF fall back in the
    // same way.
    const TextCase cases[] = {
        {"", ""},
        {"CH1", "CH1"},
        {"\xE7\x81\xAF\xE5\x85\x89", "\xE7\x81\xAF\xE5\x85\x89"},  // 灯光
        {"\xF0\x9F\x92\xA1", "\xF0\x9F\x92\xA1"},                  // four bytes, U+1F4A1
        {"Caf\xE9", "Caf\xC3\xA9"},                                // Latin-1 byte
        {"\xE7\x81", "\xC3\xA7\xC2\x81"},                          // cut sequence
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                          // overlong slash
        {"\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},              // overlong, three bytes
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},              // surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // above U+10FFFF
        {"ok\xFF", "ok\xC3\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(NameText(c.bytes), c.shown);
    }
}

TEST(NameText, UnchangedTextKeepsItsBytes) {
    for (std::string original : {"", "Stage left", "Caf\xE9", "\xE7\x81\xAF", "\xC0\xAF\xFE"}) {
        SCOPED_TRACE(original);
        // "Caf\xE9" is shown with C3 A9 but must come back as the single byte E9: text equal to
        // what the original shows yields the original bytes, not its UTF-8 form.
        EXPECT_EQ(NameBytes(NameText(original), original), original);
    }
}

// Once the text differs from what the original shows, all of it is stored as UTF-8, so the é that
// was one byte in the original becomes two. Empty text counts as an edit too and does not bring
// the original back.
TEST(NameText, EditedTextIsStoredAsUtf8) {
    EXPECT_EQ(NameBytes("Caf\xC3\xA9!", "Caf\xE9"), "Caf\xC3\xA9!");
    EXPECT_EQ(NameBytes("\xE7\x81\xAF", "x"), "\xE7\x81\xAF");
    EXPECT_EQ(NameBytes("", "x"), "");
}

struct StoreCase {
    const char* what;
    size_t fieldSize;
    // Kept leaves the old bytes behind the terminator as they were; Zeroed clears them to the end
    // of the field.
    AfterName after;
    std::string bytes;
    std::string kept;  // the bytes before the terminator
};

// Fields start full of 0xEE so that what lies behind the terminator shows.
TEST(NameText, StoreNameCutsAtAWholeCharacterAndTerminates) {
    const std::string lamp = "\xE7\x81\xAF";      // 灯, three bytes
    const std::string bulb = "\xF0\x9F\x92\xA1";  // U+1F4A1, four bytes
    // One byte of each field belongs to the terminator, so 16 bytes hold at most 15 of the name.
    // With 11 letters a four-byte character ends at 15 and fits; with 12 only three of its bytes
    // would, so it goes entirely. The Latin-1 case is not valid UTF-8 and is cut by bytes alone,
    // which keeps E9 although it looks like the start of a longer character.
    const StoreCase cases[] = {
        {"short", 32, AfterName::Kept, "Rack A", "Rack A"},
        {"empty", 32, AfterName::Kept, "", ""},
        {"40 bytes keep 31", 32, AfterName::Kept, std::string(40, 'n'), std::string(31, 'n')},
        {"exactly 31", 32, AfterName::Kept, std::string(31, 'n'), std::string(31, 'n')},
        {"three-byte character dropped whole", 32, AfterName::Kept, std::string(30, 'a') + lamp,
         std::string(30, 'a')},
        {"four-byte character cut in half dropped whole", 32, AfterName::Kept,
         std::string(29, 'a') + bulb, std::string(29, 'a')},
        {"four-byte character with three bytes in dropped whole", 16, AfterName::Zeroed,
         std::string(12, 'a') + bulb, std::string(12, 'a')},
        {"four-byte character cut in half, channel name", 16, AfterName::Zeroed,
         std::string(13, 'a') + bulb, std::string(13, 'a')},
        {"four-byte character with one byte in", 16, AfterName::Zeroed, std::string(14, 'a') + bulb,
         std::string(14, 'a')},
        {"four-byte character that fits", 16, AfterName::Zeroed, std::string(11, 'a') + bulb,
         std::string(11, 'a') + bulb},
        {"Latin-1 bytes cut as they stand", 16, AfterName::Zeroed,
         std::string(14, 'a') + "\xE9\xFF", std::string(14, 'a') + "\xE9"},
        {"16 bytes keep 15, zero-filled", 16, AfterName::Zeroed, std::string(16, 'x'),
         std::string(15, 'x')},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> field(c.fieldSize, 0xEE);
        StoreName(field, c.bytes, c.after);
        // Builds the image of the whole field: background first, then the name, then the
        // terminator over the background. A stray write behind the name therefore fails the
        // comparison as well.
        std::vector<uint8_t> expected(c.fieldSize, c.after == AfterName::Kept ? 0xEE : 0x00);
        std::copy(c.kept.begin(), c.kept.end(), expected.begin());
        expected[c.kept.size()] = 0;
        EXPECT_EQ(field, expected);
    }
}

}  // namespace
}  // namespace quarventa::engine
