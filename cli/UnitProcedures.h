#pragma once

#include <optional>
#include <string>
#include <variant>

#include "ExitStatus.h"
#include "Session.h"
#include "UnitBackEnd.h"
#include "protocol/ChannelNames.h"
#include "protocol/Ipv4Address.h"
#include "protocol/OutputSettings.h"

namespace quarventa::cli {

// What is done to one unit, through the engine's procedures (each step sent again while no
// answer comes, each change read back with time for the unit to act), with the messages a
// failure gives. Every command builds on these.
class UnitProcedures {
  public:
    explicit UnitProcedures(Session& session) : m_session(session) {}

    using Written = UnitBackEnd::Written;

    // Connects and reads the names, as the window does on CONNECT.
    std::variant<protocol::ChannelNames, Failure> Open(protocol::Ipv4Address address);
    std::variant<StatusReply, Failure> ReadStatus(protocol::Ipv4Address address);
    // Switches and reads back until the unit shows it, sending again while it does not.
    std::variant<StatusReply, Failure> Switch(protocol::Ipv4Address address, int channel, bool on);
    Written WriteDelays(protocol::Ipv4Address address, const protocol::DelayEntries& wanted);
    Written WritePowerUp(protocol::Ipv4Address address, const protocol::PowerUpFlags& wanted);
    // Writes the names and reads them back until the unit shows them: the names it then holds.
    std::variant<protocol::ChannelNames, Failure> WriteNames(protocol::Ipv4Address address,
                                                             const protocol::ChannelNames& wanted);

  private:
    // Runs the request to result.unit with the session's policy; the failure it ends in.
    std::optional<Failure> Run(engine::Request& request, engine::RequestResult& result);
    Written Write(engine::Request request, protocol::Ipv4Address address);

    Session& m_session;
};

}  // namespace quarventa::cli
