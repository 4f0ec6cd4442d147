#include "EngineBackEnd.h"

#include <algorithm>

#include "engine/DeviceEdit.h"
#include "engine/NameText.h"
#include "engine/UnitRecord.h"

namespace quarventa::cli {

namespace {

bool ShowsAddressChange(const protocol::UnitInfo& report, const protocol::UnitInfo& slot) {
    return engine::SlotText(report.name) == engine::SlotText(slot.name) &&
           report.ipAddress == slot.ipAddress && report.subnetMask == slot.subnetMask &&
           report.gateway == slot.gateway;
}

}  // namespace

std::variant<std::vector<protocol::UnitInfo>, Failure> EngineBackEnd::Discover(
    Clock::duration listen, const Enough& enough) {
    return m_session.Discover(listen, enough);
}

std::variant<protocol::ChannelNames, Failure> EngineBackEnd::Open(protocol::Ipv4Address address) {
    return m_procedures.Open(address);
}

std::variant<StatusReply, Failure> EngineBackEnd::ReadStatus(protocol::Ipv4Address address) {
    return m_procedures.ReadStatus(address);
}

std::variant<StatusReply, Failure> EngineBackEnd::Switch(protocol::Ipv4Address address, int channel,
                                                         bool on) {
    return m_procedures.Switch(address, channel, on);
}

UnitBackEnd::Written EngineBackEnd::WriteDelays(protocol::Ipv4Address address,
                                                const protocol::DelayEntries& wanted) {
    return m_procedures.WriteDelays(address, wanted);
}

UnitBackEnd::Written EngineBackEnd::WritePowerUp(protocol::Ipv4Address address,
                                                 const protocol::PowerUpFlags& wanted) {
    return m_procedures.WritePowerUp(address, wanted);
}

std::variant<protocol::ChannelNames, Failure> EngineBackEnd::WriteNames(
    protocol::Ipv4Address address, const protocol::ChannelNames& wanted) {
    return m_procedures.WriteNames(address, wanted);
}

UnitBackEnd::NetworkWritten EngineBackEnd::WriteNetwork(const protocol::UnitInfo& report,
                                                        const AddressChange& change) {
    const protocol::UnitInfo slot = engine::ChangedSlot(report, change);

    const RetryPolicy& policy = m_session.Policy();
    const auto isTheUnit = [&](const protocol::UnitInfo& r) {
        return engine::IsSameUnit(r, report);
    };
    NetworkWritten written;
    for (int attempt = 0; attempt < policy.tries; ++attempt) {
        // Reconfigured on its own network and no other.
        m_session.SendUnitInfo(slot);
        const auto reports = m_session.Discover(
            policy.wait * policy.tries, [&](const auto& units, Session::Clock::duration) {
                return std::any_of(units.begin(), units.end(), [&](const auto& r) {
                    return isTheUnit(r) && ShowsAddressChange(r, slot);
                });
            });
        const auto unit = std::find_if(reports.begin(), reports.end(), isTheUnit);
        if (unit == reports.end()) {
            continue;
        }
        written.heard = *unit;
        if (ShowsAddressChange(*unit, slot)) {
            return written;
        }
    }
    const std::string who = engine::MacText(report.mac);
    if (!written.heard) {
        written.failure = Failure{ExitStatus::NoAnswer, "the unit " + who +
                                                            " did not answer the discovery "
                                                            "after its new settings were sent"};
        return written;
    }
    written.failure = Failure{
        ExitStatus::Refused, "the unit " + who + " still reports " +
                                 protocol::Ipv4Address(written.heard->ipAddress).ToDotted() + " '" +
                                 engine::NameText(engine::SlotText(written.heard->name)) +
                                 "' after " + std::to_string(policy.tries) + " tries"};
    return written;
}

std::variant<engine::JobStatus, Failure> EngineBackEnd::RunJob(protocol::Ipv4Address unit,
                                                               const engine::JobOrder& order,
                                                               const engine::JobObserver& seen) {
    auto job = m_session.RunJob(unit, order, seen);
    if (!job) {
        return Failure{ExitStatus::Refused, unit.ToDotted() + " has a job running"};
    }
    return *job;
}

std::optional<Failure> EngineBackEnd::WatchUntilInterrupted(
    protocol::Ipv4Address unit, const std::function<void(const engine::Event&)>& seen) {
    m_session.WatchUntilInterrupted(unit, seen);
    return std::nullopt;
}

}  // namespace quarventa::cli
