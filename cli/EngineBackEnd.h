#pragma once

#include "Session.h"
#include "UnitBackEnd.h"
#include "UnitProcedures.h"

namespace quarventa::cli {

// The units answered directly, through this process's engine on the units' port.
class EngineBackEnd final : public UnitBackEnd {
  public:
    // The session must be started and outlive this.
    explicit EngineBackEnd(Session& session) : m_session(session), m_procedures(session) {}

    const RetryPolicy& Policy() const override { return m_session.Policy(); }
    const protocol::LocalInterfaces& Interfaces() const override { return m_session.Interfaces(); }
    std::variant<std::vector<protocol::UnitInfo>, Failure> Discover(Clock::duration listen,
                                                                    const Enough& enough) override;
    std::variant<protocol::ChannelNames, Failure> Open(protocol::Ipv4Address address) override;
    std::variant<StatusReply, Failure> ReadStatus(protocol::Ipv4Address address) override;
    std::variant<StatusReply, Failure> Switch(protocol::Ipv4Address address, int channel,
                                              bool on) override;
    Written WriteDelays(protocol::Ipv4Address address,
                        const protocol::DelayEntries& wanted) override;
    Written WritePowerUp(protocol::Ipv4Address address,
                         const protocol::PowerUpFlags& wanted) override;
    std::variant<protocol::ChannelNames, Failure> WriteNames(
        protocol::Ipv4Address address, const protocol::ChannelNames& wanted) override;
    NetworkWritten WriteNetwork(const protocol::UnitInfo& report,
                                const AddressChange& change) override;
    std::variant<engine::JobStatus, Failure> RunJob(protocol::Ipv4Address unit,
                                                    const engine::JobOrder& order,
                                                    const engine::JobObserver& seen) override;
    std::optional<Failure> WatchUntilInterrupted(
        protocol::Ipv4Address unit, const std::function<void(const engine::Event&)>& seen) override;

  private:
    Session& m_session;
    UnitProcedures m_procedures;
};

}  // namespace quarventa::cli
