#include "OscFeedback.h"

#include "OscTranslation.h"
#include "protocol/OutputSettings.h"

namespace quarventa::server::osc {

namespace {

bool EndpointLess(const protocol::Endpoint& a, const protocol::Endpoint& b) {
    return a.address != b.address ? a.address < b.address : a.port < b.port;
}

bool ChannelOn(uint8_t bits, int channel) {
    return (bits >> (protocol::kChannelCount - channel)) & 1;
}

OscMessage ChannelMessage(protocol::Ipv4Address unit, int channel, bool on) {
    return {ChannelAddress(unit, channel), {OscArgument::Int(on ? 1 : 0)}};
}

OscMessage OnlineMessage(protocol::Ipv4Address unit, bool online) {
    return {OnlineAddress(unit), {OscArgument::Int(online ? 1 : 0)}};
}

}  // namespace

OscFeedback::OscFeedback(Send send) : m_send(std::move(send)), m_subscribers(EndpointLess) {}

OscFeedback::Subscribed OscFeedback::Subscribe(protocol::Endpoint client, Time now) {
    Expire(now);
    const auto at = m_subscribers.find(client);
    Subscribed result = Subscribed::Renewed;
    if (at != m_subscribers.end()) {
        at->second = now + kLease;
    } else if (m_subscribers.size() >= kMaxSubscribers) {
        return Subscribed::Full;
    } else {
        m_subscribers.emplace(client, now + kLease);
        result = Subscribed::Added;
    }
    SendState(client);
    return result;
}

void OscFeedback::Expire(Time now) {
    std::erase_if(m_subscribers, [now](const auto& entry) { return entry.second <= now; });
}

void OscFeedback::Saw(const engine::Event& event) {
    using engine::EventKind;
    switch (event.kind) {
        case EventKind::UnitHeard:
        case EventKind::UnitAnswering:
            SetOnline(event.address, true);
            break;
        case EventKind::UnitStale:
        case EventKind::UnitSilent:
            SetOnline(event.address, false);
            break;
        case EventKind::UnitLost:
            SetOnline(event.address, false);
            m_units.erase(event.address);
            break;
        case EventKind::UnitMoved: {
            // The unit answers at its new address now; its channels are what they were.
            const auto previous = m_units.find(event.previous);
            std::optional<uint8_t> bits;
            if (previous != m_units.end()) bits = previous->second.channelBits;
            SetOnline(event.previous, false);
            m_units.erase(event.previous);
            SetOnline(event.address, true);
            if (bits) SetChannels(event.address, *bits);
            break;
        }
        default:
            break;
    }
    if (event.status) {
        // A reply is heard: the unit is online, whatever the registry says of it yet.
        SetOnline(event.address, true);
        SetChannels(event.address, event.status->status.channelBits);
    }
}

void OscFeedback::Forget(protocol::Ipv4Address unit) {
    const auto at = m_units.find(unit);
    if (at != m_units.end()) at->second.channelBits.reset();
}

void OscFeedback::SetOnline(protocol::Ipv4Address unit, bool online) {
    UnitState& state = m_units[unit];
    if (state.online == online) return;
    state.online = online;
    SendAll(OnlineMessage(unit, online));
}

void OscFeedback::SetChannels(protocol::Ipv4Address unit, uint8_t bits) {
    UnitState& state = m_units[unit];
    const std::optional<uint8_t> before = state.channelBits;
    state.channelBits = bits;
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        const bool on = ChannelOn(bits, channel);
        if (!before || ChannelOn(*before, channel) != on) {
            SendAll(ChannelMessage(unit, channel, on));
        }
    }
}

void OscFeedback::SendAll(const OscMessage& message) {
    for (const auto& [client, until] : m_subscribers) {
        m_send(client, message);
    }
}

void OscFeedback::SendState(protocol::Endpoint client) const {
    for (const auto& [unit, state] : m_units) {
        m_send(client, OnlineMessage(unit, state.online));
        if (!state.channelBits) continue;
        for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
            m_send(client, ChannelMessage(unit, channel, ChannelOn(*state.channelBits, channel)));
        }
    }
}

}  // namespace quarventa::server::osc
