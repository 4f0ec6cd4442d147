#include "LineReader.h"

#include <utility>

namespace quarventa::unitsim {

LineReader::LineReader(size_t longest, LineHandler onLine, OverlongHandler onOverlong)
    : m_longest(longest), m_onLine(std::move(onLine)), m_onOverlong(std::move(onOverlong)) {}

void LineReader::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t newline = bytes.find('\n');
        const std::string_view part = bytes.substr(0, newline);
        if (!m_discarding) {
            if (m_pending.size() + part.size() > m_longest) {
                // The start is kept only for the report; the line grows no further.
                m_pending.append(part.substr(0, m_longest - m_pending.size()));
                m_discarding = true;
                m_onOverlong(m_pending);
                m_pending.clear();
            } else {
                m_pending.append(part);
            }
        }
        if (newline == std::string_view::npos) {
            return;
        }
        if (!m_discarding) {
            m_onLine(m_pending);
        }
        m_pending.clear();
        m_discarding = false;
        bytes.remove_prefix(newline + 1);
    }
}

}  // namespace quarventa::unitsim
