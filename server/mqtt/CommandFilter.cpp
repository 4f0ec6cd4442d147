#include "CommandFilter.h"

#include <algorithm>

namespace quarventa::server::mqtt {

const char* VerdictText(CommandVerdict verdict) {
    switch (verdict) {
        case CommandVerdict::CarryOut:
            return "carried out";
        case CommandVerdict::Retained:
            return "retained, not carried out";
        case CommandVerdict::Repeated:
            return "redelivered, not carried out again";
    }
    return "";
}

void CommandFilter::Connected(bool sessionPresent) {
    if (!sessionPresent) {
        // A new session: no command of the old one can come again.
        m_carriedOut.clear();
        m_knowsSession = true;
    } else if (m_connectedBefore) {
        // What the broker resends now was sent to this process.
        m_knowsSession = true;
    }
    m_connectedBefore = true;
}

bool CommandFilter::Remembered(int packetId) const {
    return std::find(m_carriedOut.begin(), m_carriedOut.end(), packetId) != m_carriedOut.end();
}

CommandVerdict CommandFilter::Judge(const ArrivedCommand& command) {
    if (command.retained) return CommandVerdict::Retained;
    // At QoS 0 nothing is sent twice, and there is no packet id to remember.
    if (command.qos == 0) return CommandVerdict::CarryOut;
    if (command.duplicate && (!m_knowsSession || Remembered(command.packetId))) {
        return CommandVerdict::Repeated;
    }
    // A first delivery under an id means the broker has its earlier use acknowledged.
    m_carriedOut.erase(std::remove(m_carriedOut.begin(), m_carriedOut.end(), command.packetId),
                       m_carriedOut.end());
    m_carriedOut.push_back(command.packetId);
    if (m_carriedOut.size() > kRemembered) m_carriedOut.pop_front();
    return CommandVerdict::CarryOut;
}

std::chrono::steady_clock::time_point CommandDeadline(
    std::chrono::steady_clock::time_point arrival, std::optional<std::chrono::seconds> expiresIn) {
    const std::chrono::seconds life =
        expiresIn ? std::min(*expiresIn, CommandFilter::kLongestLife) : CommandFilter::kLongestLife;
    return arrival + life;
}

}  // namespace quarventa::server::mqtt
