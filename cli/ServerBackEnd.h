#pragma once

#include <string>
#include <variant>

#include "HttpClient.h"
#include "Interruption.h"
#include "UnitBackEnd.h"
#include "engine/UnitJson.h"

namespace quarventa::cli {

// The units answered by a running control server (quarventa-cli serve), which holds the units'
// port: each procedure is a request to its API, and each answer is read back into the structs
// the engine's procedures give, with the failure and exit status the same trouble has directly.
// The server runs every request by its own retry policy.
class ServerBackEnd final : public UnitBackEnd {
  public:
    // policy: the one the units' waits are measured by here (the discovery's), as given to
    // this program.
    ServerBackEnd(HttpClient& client, const protocol::LocalInterfaces& interfaces,
                  const Interruption& interruption, RetryPolicy policy);

    // GET /api/v1/units: none when a control server answers with its list, else why not (the
    // token refused, nothing listening there, another program answering).
    std::optional<Failure> Probe();

    const RetryPolicy& Policy() const override { return m_policy; }
    const protocol::LocalInterfaces& Interfaces() const override { return m_interfaces; }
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
    using Json = engine::Json;

    // The answer's document when its status is 2xx, else the failure it stands for.
    std::variant<Json, Failure> Call(std::string_view method, const std::string& target,
                                     const Json& body = nullptr);
    Failure FailureOf(const HttpClient::Answer& answer) const;
    Failure Unreachable(const std::string& problem) const;
    // A unit's status read, for a write the unit does not show.
    Written WithStatusRead(protocol::Ipv4Address address, std::variant<Json, Failure> answer);
    // Waits for the job to end, handing each new step to seen; Ctrl+C stops it.
    std::variant<engine::JobStatus, Failure> Follow(protocol::Ipv4Address unit,
                                                    const engine::JobOrder& order, Json job,
                                                    const engine::JobObserver& seen);
    // Sleeps; false when Ctrl+C came first.
    bool Pause(std::chrono::milliseconds length) const;

    HttpClient& m_client;
    const protocol::LocalInterfaces& m_interfaces;
    const Interruption& m_interruption;
    RetryPolicy m_policy;
};

}  // namespace quarventa::cli
