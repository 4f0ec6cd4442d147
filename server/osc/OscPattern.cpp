#include "OscPattern.h"

#include <cstdint>
#include <vector>

namespace quarventa::server::osc {

namespace {

class Matcher {
  public:
    Matcher(std::string_view pattern, std::string_view text)
        : m_pattern(pattern),
          m_text(text),
          m_seen((pattern.size() + 1) * (text.size() + 1), kUnknown) {}

    bool From(size_t p, size_t t) {
        int8_t& seen = m_seen[p * (m_text.size() + 1) + t];
        if (seen == kUnknown) seen = Decide(p, t) ? kYes : kNo;
        return seen == kYes;
    }

  private:
    static constexpr int8_t kUnknown = -1, kNo = 0, kYes = 1;

    bool Decide(size_t p, size_t t) {
        if (p == m_pattern.size()) return t == m_text.size();
        const char c = m_pattern[p];
        if (c == '*') {
            // Nothing more, or one character more, for the star.
            return From(p + 1, t) || (t < m_text.size() && From(p, t + 1));
        }
        if (c == '{') return Alternatives(p, t);
        if (t == m_text.size()) return false;
        if (c == '?') return From(p + 1, t + 1);
        if (c == '[') return Set(p, t);
        return c == m_text[t] && From(p + 1, t + 1);
    }

    bool Set(size_t p, size_t t) {
        size_t at = p + 1;
        const bool negated = at < m_pattern.size() && m_pattern[at] == '!';
        if (negated) ++at;
        const size_t close = m_pattern.find(']', at);
        if (close == std::string_view::npos) return false;
        const unsigned char c = static_cast<unsigned char>(m_text[t]);
        bool member = false;
        for (size_t i = at; i < close; ++i) {
            const unsigned char first = static_cast<unsigned char>(m_pattern[i]);
            // A '-' between two characters is a range; first or last it is itself.
            if (i + 2 < close && m_pattern[i + 1] == '-') {
                const unsigned char last = static_cast<unsigned char>(m_pattern[i + 2]);
                const unsigned char low = first < last ? first : last;
                const unsigned char high = first < last ? last : first;
                member = member || (c >= low && c <= high);
                i += 2;
            } else {
                member = member || c == first;
            }
        }
        return member != negated && From(close + 1, t + 1);
    }

    bool Alternatives(size_t p, size_t t) {
        const size_t close = m_pattern.find('}', p + 1);
        if (close == std::string_view::npos) return false;
        size_t start = p + 1;
        for (;;) {
            size_t end = m_pattern.find(',', start);
            if (end == std::string_view::npos || end > close) end = close;
            const std::string_view word = m_pattern.substr(start, end - start);
            if (m_text.substr(t).starts_with(word) && From(close + 1, t + word.size())) {
                return true;
            }
            if (end == close) return false;
            start = end + 1;
        }
    }

    std::string_view m_pattern;
    std::string_view m_text;
    std::vector<int8_t> m_seen;
};

}  // namespace

bool OscPattern::Matches(std::string_view pattern, std::string_view text) {
    return Matcher(pattern, text).From(0, 0);
}

bool OscPattern::IsPattern(std::string_view part) {
    return part.find_first_of("*?[]{}") != std::string_view::npos;
}

}  // namespace quarventa::server::osc
