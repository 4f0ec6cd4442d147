#include "Flood.h"

#include <array>

#include "protocol/Requests.h"

namespace quarventa::unitsim {

using protocol::BuildFrame;
using protocol::FrameCommand;

namespace {

// Every reply the controller acts on only when it comes from its target.
constexpr std::array kTargetOnlyReplies = {
    FrameCommand::Connect,     FrameCommand::GetStatus,           FrameCommand::GetChannelNames,
    FrameCommand::WriteDelays, FrameCommand::WritePowerUpOutputs,
};

}  // namespace

FloodMix::FloodMix(const UnitSimulator& simulator, size_t target, uint32_t seed, FloodKind kind,
                   const std::vector<uint32_t>& localAddresses)
    : m_target(simulator.Units().at(target)), m_kind(kind), m_random(seed) {
    for (const uint32_t address : localAddresses) {
        if (address != m_target.homeAddress) m_reportSources.push_back(address);
    }
    if (m_reportSources.empty()) m_reportSources.push_back(m_target.homeAddress);
    for (size_t i = 0; i < simulator.Units().size(); ++i) {
        if (i != target) {
            m_other = simulator.Units()[i];
            m_other->silenced = false;
            break;
        }
    }
    m_target.silenced = false;  // the forger answers for it either way
    m_current.bytes.reserve(kLongestJunk);
}

const FloodDatagram& FloodMix::Next() {
    if (m_kind == FloodKind::Reports) {
        MakeNewUnitReport();
        ++m_count;
        return m_current;
    }
    switch (m_count++ % 3) {
        case 0:
            MakeJunk();
            break;
        case 1:
            MakeOtherUnitFrame();
            break;
        default:
            MakeTargetStatus();
            break;
    }
    return m_current;
}

void FloodMix::Take(uint32_t source, FloodDatagram::Kind kind, std::span<const uint8_t> bytes) {
    m_current.kind = kind;
    m_current.source = source;
    m_current.bytes.assign(bytes.begin(), bytes.end());
}

void FloodMix::MakeJunk() {
    const uint32_t source = m_other ? m_other->homeAddress : m_target.homeAddress;
    std::array<uint8_t, kLongestJunk> bytes;
    const size_t length = m_random() % (kLongestJunk + 1);
    for (size_t i = 0; i < length; ++i) bytes[i] = RandomByte();
    // Every other one looks like a frame header, so the dispatcher reads past the magic.
    if (length >= 3 && m_random() % 2 == 0) {
        bytes[0] = bytes[1] = 0x5A;
    }
    Take(source, FloodDatagram::Kind::Junk, {bytes.data(), length});
}

void FloodMix::MakeOtherUnitFrame() {
    if (!m_other) {
        MakeJunk();
        return;
    }
    protocol::Frame frame;
    const size_t pick = m_random() % (kTargetOnlyReplies.size() + 1);
    const auto reply =
        pick < kTargetOnlyReplies.size() ? kTargetOnlyReplies[pick] : FrameCommand::UnitInfoReport;
    if (reply == FrameCommand::UnitInfoReport) {
        // Its true report: a known unit, compared and left alone.
        Respond(*m_other,
                {reinterpret_cast<const uint8_t*>(protocol::kDiscoveryRequest.data()),
                 protocol::kDiscoveryRequest.size()},
                true, frame);
    } else if (reply == FrameCommand::GetStatus) {
        SimUnit forged = *m_other;
        forged.status.channelBits = RandomByte();
        forged.status.unitId = RandomByte();
        const protocol::Frame request = protocol::BuildGetStatus();
        Respond(forged, request.view(), false, frame);
    } else if (reply == FrameCommand::GetChannelNames) {
        const protocol::Frame request = protocol::BuildGetChannelNames();
        Respond(*m_other, request.view(), false, frame);
    } else {
        // Acknowledgements that would open a notice or make a connection, were they heeded.
        frame = BuildFrame(reply, 1);
    }
    Take(m_other->homeAddress, FloodDatagram::Kind::OtherUnit, frame.view());
}

void FloodMix::MakeTargetStatus() {
    SimUnit forged = m_target;
    forged.status.channelBits = RandomByte();
    forged.status.unitId = RandomByte();
    for (uint8_t& id : forged.status.cascadeIds) id = RandomByte();
    protocol::Frame frame;
    const protocol::Frame request = protocol::BuildGetStatus();
    Respond(forged, request.view(), false, frame);
    Take(m_target.homeAddress, FloodDatagram::Kind::TargetStatus, frame.view());
}

void FloodMix::MakeNewUnitReport() {
    const uint32_t source = m_reportSources[m_count % m_reportSources.size()];
    SimUnit forged = DefaultUnit(static_cast<int>(m_count % 1000), source, m_target.homeNetmask);
    // A fresh identity each time, all three leading bytes set, as a real unit's are.
    for (uint8_t& byte : forged.info.identity) byte = RandomByte();
    for (size_t i = 0; i < 3; ++i) forged.info.identity[i] |= 1;
    for (uint8_t& byte : forged.info.mac) byte = RandomByte();
    protocol::Frame frame;
    Respond(forged,
            {reinterpret_cast<const uint8_t*>(protocol::kDiscoveryRequest.data()),
             protocol::kDiscoveryRequest.size()},
            true, frame);
    Take(source, FloodDatagram::Kind::NewUnitReport, frame.view());
}

}  // namespace quarventa::unitsim
