#include "UnitLink.h"

#include "protocol/FrameHeader.h"
#include "protocol/Requests.h"

namespace quarventa::engine {

using protocol::FrameCommand;

UnitLink::UnitLink(Engine& engine, LinkListener& listener)
    : m_engine(engine), m_listener(listener) {}

UnitLink::~UnitLink() {
    if (m_engine.Followed() == m_address) {
        m_engine.Unfollow();
    }
}

void UnitLink::SetAddress(protocol::Ipv4Address address) {
    if (address != m_address) {
        m_connectDeadline.reset();  // an answer from the old address no longer counts
    }
    m_address = address;
    m_engine.Follow(address, this);
}

bool UnitLink::Send(const protocol::Frame& frame) {
    return m_engine.SendOnce(m_address, frame);
}

bool UnitLink::Connect() {
    if (!Send(protocol::BuildConnect())) {
        return false;
    }
    m_connectDeadline = m_engine.Now() + kConnectWait;
    return true;
}

bool UnitLink::AskStatus() {
    return Send(protocol::BuildGetStatus());
}

bool UnitLink::AskNames() {
    return Send(protocol::BuildGetChannelNames());
}

bool UnitLink::Switch(int channel, bool on) {
    return Send(protocol::BuildSwitchChannel(static_cast<uint16_t>(channel), on));
}

bool UnitLink::WriteDelays(const protocol::DelayEntries& delays) {
    return Send(protocol::BuildWriteDelays(delays));
}

bool UnitLink::WritePowerUpOutputs(const protocol::PowerUpFlags& flags) {
    return Send(protocol::BuildWritePowerUpOutputs(flags));
}

bool UnitLink::WriteNames(const protocol::ChannelNames& names) {
    return Send(protocol::BuildWriteChannelNames(names));
}

void UnitLink::RunDue() {
    if (m_connectDeadline && m_engine.Now() >= *m_connectDeadline) {
        m_connectDeadline.reset();
        m_listener.OnConnectUnanswered();
    }
}

void UnitLink::OnFollowedReply(const protocol::UnitReply& reply) {
    switch (reply.letter) {
        case FrameCommand::Connect:
            m_connectDeadline.reset();
            m_listener.OnConnectAnswered(reply.sender, reply.accepted);
            return;
        case FrameCommand::GetStatus:
            m_listener.OnStatus(reply.payload.first<protocol::kStatusPayloadSize>());
            return;
        case FrameCommand::GetChannelNames:
            m_listener.OnNames(reply.payload.first<protocol::ChannelNames::kSize>());
            return;
        case FrameCommand::WriteDelays:
        case FrameCommand::WritePowerUpOutputs:
            m_listener.OnWriteAnswered(reply.accepted);
            return;
        default:
            return;
    }
}

}  // namespace quarventa::engine
