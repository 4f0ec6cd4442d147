/*
 * Checks that CutForMessage limits quoted text to 60 bytes plus an ellipsis and replaces control
 * bytes with question marks.
 */
#include <gtest/gtest.h>

#include <string>

#include "MessageText.h"

using namespace quarventa::unitsim;

namespace {

// In the é case the character fills bytes 60 and 61, so just 59 bytes remain. Escape, CR, LF and
// DEL become one mark each.
TEST(CutForMessage, QuotesTheStartOfLongTextAndNoControlBytes) {
    const std::string sixty(60, 'x');
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"short", "Amp L", "Amp L"},
        {"at the bound", sixty, sixty},
        {"past it", sixty + "yz", sixty + "…"},
        {"huge", std::string(100 << 20, 'v'), std::string(60, 'v') + "…"},
        // A two-byte character across the cut goes whole.
        {"character at the cut", std::string(59, 'x') + "é" + "more", std::string(59, 'x') + "…"},
        {"control bytes", "a\x1b[2Jb\r\n\x7f", "a?[2Jb???"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CutForMessage(c.text), c.shown);
    }
}

}  // namespace
