#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "Interruption.h"
#include "Output.h"
#include "Plan.h"
#include "Session.h"

namespace quarventa::cli {

// Runs a checked command against the units through a started session.
class Commands {
  public:
    Commands(const Plan& plan, Session& session, Output& output, Interruption& interruption)
        : m_plan(plan), m_session(session), m_output(output), m_interruption(interruption) {}

    ExitStatus Run();

  private:
    // A unit to work on: where it answers, and its report when a discovery brought one.
    struct Target {
        protocol::Ipv4Address address;
        std::optional<protocol::UnitInfo> report;
    };
    // A unit's state as read on one exchange.
    struct UnitState {
        protocol::ChannelNames names;
        StatusReply reply;
    };

    ExitStatus Discover();
    ExitStatus ForEachUnit(const std::function<std::optional<Failure>(const Target&, Json&)>& work);
    ExitStatus SetAddress();
    ExitStatus Sequence();
    ExitStatus Watch();

    std::optional<Failure> Status(const Target& target, Json& result);
    std::optional<Failure> Switch(const Target& target, Json& result);
    std::optional<Failure> Delays(const Target& target, Json& result);
    std::optional<Failure> PowerUp(const Target& target, Json& result);
    std::optional<Failure> Names(const Target& target, Json& result);

    // The units the plan names; a failure when one cannot be found or named unambiguously.
    std::optional<Failure> FindTargets(bool reportsNeeded, std::vector<Target>& targets);
    // Connects and reads the names, as the window does on CONNECT.
    std::variant<protocol::ChannelNames, Failure> Open(protocol::Ipv4Address address);
    std::variant<StatusReply, Failure> ReadStatus(protocol::Ipv4Address address);
    // Reads the status; while it does not show the change, once more when the unit's time to
    // act on what was sent at `sent` is up.
    std::variant<StatusReply, Failure> ReadBack(
        protocol::Ipv4Address address, Session::Clock::time_point sent,
        const std::function<bool(const StatusReply&)>& shows);
    // Switches and reads back until the unit shows it, sending again while it does not.
    std::variant<StatusReply, Failure> SwitchAndConfirm(protocol::Ipv4Address address, int channel,
                                                        bool on);
    void ShowStatus(protocol::Ipv4Address address, const protocol::ChannelNames& names,
                    const StatusReply& reply, Json& result);

    Failure Silent(protocol::Ipv4Address address, const std::string& request) const;
    // Reports the failure on stderr and as the document's error, and ends the command with it.
    ExitStatus Finish(Json& document, const std::optional<Failure>& failure);

    const Plan& m_plan;
    Session& m_session;
    Output& m_output;
    Interruption& m_interruption;
};

}  // namespace quarventa::cli
