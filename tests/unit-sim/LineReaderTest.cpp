/*
 * Feeds text to a LineReader in pieces of various sizes and compares the lines and the reports of
 * overlong ones that its two callbacks receive. The outcome must depend on the text alone, not on
 * where the pieces are split.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LineReader.h"

using namespace quarventa::unitsim;

namespace {

constexpr size_t kLongest = 16;

struct Read {
    std::vector<std::string> lines;
    std::vector<std::string> overlong;  // the start each report showed
};

// Feeds the input in pieces of `piece` bytes, as reads from a pipe would hand it over.
Read Feed(const std::string& input, size_t piece) {
    Read read;
    LineReader reader(
        kLongest, [&](std::string_view line) { read.lines.emplace_back(line); },
        [&](std::string_view start) { read.overlong.emplace_back(start); });
    // The last piece may be shorter, as substr stops at the end of the input.
    for (size_t at = 0; at < input.size(); at += piece) {
        reader.Feed(std::string_view(input).substr(at, piece));
    }
    return read;
}

// A line of 16 bytes passes and one of 17 is dropped up to its newline. The unended long line is
// reported too, so the report can't wait for a newline; the unended short one gives neither line
// nor report.
TEST(LineReader, LongLinesAreDiscardedWholeAndReportedOnce) {
    const std::string blanks(40, ' ');
    const struct {
        const char* what;
        std::string input;
        std::vector<std::string> lines;
        size_t overlong;
    } cases[] = {
        {"lines", "list\nresume 1\n", {"list", "resume 1"}, 0},
        {"empty lines", "\n\nlist\n", {"", "", "list"}, 0},
        {"at the bound", std::string(kLongest, 'a') + "\n", {std::string(kLongest, 'a')}, 0},
        {"one past it", std::string(kLongest + 1, 'a') + "\nlist\n", {"list"}, 1},
        // Were it cut anywhere, the tail would read as a command.
        {"blanks before a command", blanks + "silence all\nlist\n", {"list"}, 1},
        {"two long ones", blanks + "a\n" + blanks + "b\nlist\n", {"list"}, 2},
        {"unended at the end", "list\n" + blanks + "silence all", {"list"}, 1},
        {"unended short line", "list\nresu", {"list"}, 0},
    };
    for (const auto& c : cases) {
        // Splits the input at single bytes, off the bound, at the bound, just past it, and not at
        // all.
        for (const size_t piece : {size_t{1}, size_t{7}, kLongest, kLongest + 1, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const Read read = Feed(c.input, piece);
            EXPECT_EQ(read.lines, c.lines);
            ASSERT_EQ(read.overlong.size(), c.overlong);
            for (const std::string& start : read.overlong) EXPECT_EQ(start.size(), kLongest);
        }
    }
}

}  // namespace
