#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ExitStatus.h"
#include "engine/DeviceEdit.h"
#include "engine/EngineEvent.h"
#include "engine/JobOrder.h"
#include "engine/JobRunner.h"
#include "engine/JobStatus.h"
#include "engine/StatusReply.h"
#include "engine/UnitRequest.h"
#include "protocol/ChannelNames.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/OutputSettings.h"
#include "protocol/UnitInfo.h"

namespace quarventa::cli {

using engine::RetryPolicy;
using engine::StatusReply;

using AddressChange = engine::NetworkChange;

// Where a command's answers come from: the units themselves, through an engine of this process
// (EngineBackEnd), or a running control server that holds the units' port (ServerBackEnd).
// Each call returns once its request is over, with the structs and failures the output is made
// of, so the commands print the same whichever answers.
class UnitBackEnd {
  public:
    using Clock = std::chrono::steady_clock;
    using Enough =
        std::function<bool(const std::vector<protocol::UnitInfo>&, Clock::duration elapsed)>;

    // A write the unit acknowledged, and what it reports after: the reply when one came, and
    // the failure when it does not show the change (or none came).
    struct Written {
        std::optional<StatusReply> reply;
        std::optional<Failure> failure;
    };
    // A network change: the unit's report once it was heard again, and the failure when it does
    // not show the change (or was not heard).
    struct NetworkWritten {
        std::optional<protocol::UnitInfo> heard;
        std::optional<Failure> failure;
    };

    virtual ~UnitBackEnd() = default;

    virtual const RetryPolicy& Policy() const = 0;
    virtual const protocol::LocalInterfaces& Interfaces() const = 0;

    // The units that answer a discovery, in the order first heard, each with its latest report,
    // gathered until listen has passed or enough() holds.
    virtual std::variant<std::vector<protocol::UnitInfo>, Failure> Discover(
        Clock::duration listen, const Enough& enough) = 0;

    // Connects and reads the names, as the window does on CONNECT.
    virtual std::variant<protocol::ChannelNames, Failure> Open(protocol::Ipv4Address address) = 0;
    virtual std::variant<StatusReply, Failure> ReadStatus(protocol::Ipv4Address address) = 0;
    // Switches and reads back until the unit shows it.
    virtual std::variant<StatusReply, Failure> Switch(protocol::Ipv4Address address, int channel,
                                                      bool on) = 0;
    virtual Written WriteDelays(protocol::Ipv4Address address,
                                const protocol::DelayEntries& wanted) = 0;
    virtual Written WritePowerUp(protocol::Ipv4Address address,
                                 const protocol::PowerUpFlags& wanted) = 0;
    // Writes the names and reads them back until the unit shows them: the names it then holds.
    virtual std::variant<protocol::ChannelNames, Failure> WriteNames(
        protocol::Ipv4Address address, const protocol::ChannelNames& wanted) = 0;
    // Sends the unit (as its report says) its new settings and listens for it until it shows
    // them, trying again as the policy says.
    virtual NetworkWritten WriteNetwork(const protocol::UnitInfo& report,
                                        const AddressChange& change) = 0;

    // Runs the job on the unit to its end, handing each of its reports to seen as it comes;
    // Ctrl+C stops it between steps. The job as it ended, or why it could not run.
    virtual std::variant<engine::JobStatus, Failure> RunJob(protocol::Ipv4Address unit,
                                                            const engine::JobOrder& order,
                                                            const engine::JobObserver& seen) = 0;

    // Watches the unit (polled every 300 ms) and hands each event about it to seen until
    // Ctrl+C; a failure when the watch cannot go on.
    virtual std::optional<Failure> WatchUntilInterrupted(
        protocol::Ipv4Address unit, const std::function<void(const engine::Event&)>& seen) = 0;
};

}  // namespace quarventa::cli
