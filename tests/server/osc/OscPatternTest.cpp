// The OSC 1.0 address pattern of one part of an address, case by case.
#include <gtest/gtest.h>

#include <string>

#include "server/osc/OscPattern.h"

using quarventa::server::osc::OscPattern;

namespace {

TEST(OscPattern, MatchesAsOsc10Says) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"channel", "channel", true},
        {"channel", "channels", false},
        {"channel", "Channel", false},
        {"*", "", true},
        {"*", "10.1.2.3", true},
        {"10.*", "10.1.2.3", true},
        {"*.3", "10.1.2.3", true},
        {"*.4", "10.1.2.3", false},
        {"1*2*3", "10.1.2.3", true},
        {"1*3*2", "10.1.2.3", false},
        {"?", "7", true},
        {"?", "", false},
        {"?", "12", false},
        {"??", "12", true},
        {"[1-4]", "3", true},
        {"[1-4]", "5", false},
        {"[4-1]", "3", true},  // either order
        {"[135]", "3", true},
        {"[135]", "2", false},
        {"[!1-4]", "5", true},
        {"[!1-4]", "2", false},
        {"[a-]", "-", true},   // '-' last is itself
        {"[-a]", "-", true},   // and first
        {"[1-4", "1", false},  // never closed
        {"[]", "1", false},
        {"{1,3,5}", "3", true},
        {"{1,3,5}", "4", false},
        {"{channel,cycle}", "cycle", true},
        {"{chan,channel}", "channel", true},  // a word that only begins the text gives way
        {"{a,ab}c", "abc", true},
        {"{,1}", "", true},
        {"{,1}", "1", true},
        {"{1,3", "1", false},
        {"x{1,3}y", "x3y", true},
        {"*[0-9]", "a7", true},
        {"*[0-9]", "a", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OscPattern::Matches(c.pattern, c.text), c.matches)
            << c.pattern << " against " << c.text;
    }
}

TEST(OscPattern, AHostilePatternEndsAtOnce) {
    // Plain backtracking would try about 17^40 ways here.
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "*?";
    pattern += "x";
    EXPECT_FALSE(OscPattern::Matches(pattern, "0123456789abcdefg"));
    EXPECT_TRUE(OscPattern::Matches("*?*?*?", "abc"));
}

TEST(OscPattern, SaysWhichPartsArePatterns) {
    for (const char* part : {"*", "1?", "[12]", "{a,b}", "a]", "b}"}) {
        EXPECT_TRUE(OscPattern::IsPattern(part)) << part;
    }
    for (const char* part : {"10.1.2.3", "channel", "0251560102AB", ""}) {
        EXPECT_FALSE(OscPattern::IsPattern(part)) << part;
    }
}

}  // namespace
