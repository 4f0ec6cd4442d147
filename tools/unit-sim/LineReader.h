#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quarventa::unitsim {

// Splits what arrives on standard input into lines of at most `longest` bytes (the newline not
// counted). A longer line is discarded whole, up to and including its newline, and reported
// once: no part of it is ever taken for a line of its own.
class LineReader {
  public:
    using LineHandler = std::function<void(std::string_view line)>;
    using OverlongHandler = std::function<void(std::string_view start)>;

    LineReader(size_t longest, LineHandler onLine, OverlongHandler onOverlong);

    void Feed(std::string_view bytes);

  private:
    size_t m_longest;
    LineHandler m_onLine;
    OverlongHandler m_onOverlong;
    std::string m_pending;
    bool m_discarding = false;
};

}  // namespace quarventa::unitsim
