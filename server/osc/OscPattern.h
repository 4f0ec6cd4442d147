#pragma once

#include <string_view>

namespace quarventa::server::osc {

// An OSC 1.0 address pattern for one part of an address (between two '/'): '?' any one
// character, '*' any run of them, [abc] [a-z] [!a-z] one of a set or not, {one,two} one of the
// words, anything else itself. A pattern that is not well formed (a '[' or '{' left open)
// matches nothing. Matching is polynomial in the lengths: a hostile pattern cannot make it
// backtrack without end.
class OscPattern {
  public:
    static bool Matches(std::string_view pattern, std::string_view text);
    // Whether the part holds any of the pattern characters, so it may stand for several names.
    static bool IsPattern(std::string_view part);
};

}  // namespace quarventa::server::osc
