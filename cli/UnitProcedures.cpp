#include "UnitProcedures.h"

#include "engine/FailureMessages.h"

namespace quarventa::cli {

namespace {

using engine::Outcome;
using engine::RequestKind;

engine::Request Make(RequestKind kind) {
    engine::Request request;
    request.kind = kind;
    return request;
}

}  // namespace

Failure UnitProcedures::Silent(protocol::Ipv4Address address, const std::string& request) const {
    return Failure{ExitStatus::NoAnswer,
                   engine::NoAnswerMessage(address, m_session.Policy(), request)};
}

std::variant<protocol::ChannelNames, Failure> UnitProcedures::Open(protocol::Ipv4Address address) {
    const auto connect = m_session.Run(address, Make(RequestKind::Connect));
    switch (connect.outcome) {
        case Outcome::Refused:
            return Failure{ExitStatus::Refused, address.ToDotted() + " refused the connection"};
        case Outcome::Done:
            break;
        default:
            return Silent(address, "connect request");
    }
    const auto names = m_session.Run(address, Make(RequestKind::ReadNames));
    if (names.outcome != Outcome::Done || !names.names) {
        return Silent(address, "names request");
    }
    return *names.names;
}

std::variant<StatusReply, Failure> UnitProcedures::ReadStatus(protocol::Ipv4Address address) {
    const auto result = m_session.Run(address, Make(RequestKind::ReadStatus));
    if (result.outcome != Outcome::Done || !result.status) {
        return Silent(address, "status request");
    }
    return *result.status;
}

std::variant<StatusReply, Failure> UnitProcedures::Switch(protocol::Ipv4Address address,
                                                          int channel, bool on) {
    // A switch has no reply: the status shows whether it arrived.
    engine::Request request = Make(RequestKind::Switch);
    request.channel = channel;
    request.on = on;
    const auto result = m_session.Run(address, request);
    if (result.outcome == Outcome::Done && result.status) {
        return *result.status;
    }
    return Failure{result.outcome == Outcome::NotShown ? ExitStatus::Refused : ExitStatus::NoAnswer,
                   engine::SwitchFailureMessage(result, m_session.Policy(), channel, on)};
}

UnitProcedures::Written UnitProcedures::WriteDelays(protocol::Ipv4Address address,
                                                    const protocol::DelayEntries& wanted) {
    engine::Request request = Make(RequestKind::WriteDelays);
    request.delays = wanted;
    const auto result = m_session.Run(address, request);
    switch (result.outcome) {
        case Outcome::Done:
            return {result.status, std::nullopt};
        case Outcome::Refused:
            return {std::nullopt,
                    Failure{ExitStatus::Refused, address.ToDotted() + " refused the delays"}};
        case Outcome::NotShown:
            break;
        default:
            return {std::nullopt,
                    Silent(address, result.silentReadingBack ? "status request" : "delays")};
    }
    const StatusReply& now = *result.status;
    size_t differs = 0;
    while (differs + 1 < wanted.size() &&
           now.settings.delays[differs].seconds == wanted[differs].seconds) {
        ++differs;
    }
    return {now,
            Failure{ExitStatus::Refused, address.ToDotted() + " accepted the delays but reports " +
                                             std::to_string(now.settings.delays[differs].seconds) +
                                             " s for channel " + std::to_string(differs + 1)}};
}

UnitProcedures::Written UnitProcedures::WritePowerUp(protocol::Ipv4Address address,
                                                     const protocol::PowerUpFlags& wanted) {
    engine::Request request = Make(RequestKind::WritePowerUpOutputs);
    request.powerUp = wanted;
    const auto result = m_session.Run(address, request);
    switch (result.outcome) {
        case Outcome::Done:
            return {result.status, std::nullopt};
        case Outcome::Refused:
            return {std::nullopt, Failure{ExitStatus::Refused,
                                          address.ToDotted() + " refused the power-up outputs"}};
        case Outcome::NotShown:
            break;
        default:
            return {std::nullopt, Silent(address, result.silentReadingBack ? "status request"
                                                                           : "power-up outputs")};
    }
    const StatusReply& now = *result.status;
    int channel = 1;
    while (channel < protocol::kChannelCount &&
           now.settings.IsPowerUpOn(channel) == (wanted[static_cast<size_t>(channel - 1)] == 1)) {
        ++channel;
    }
    return {now, Failure{ExitStatus::Refused,
                         address.ToDotted() + " accepted the power-up outputs but reports output " +
                             std::to_string(channel) + " otherwise"}};
}

std::variant<protocol::ChannelNames, Failure> UnitProcedures::WriteNames(
    protocol::Ipv4Address address, const protocol::ChannelNames& wanted) {
    // The names have no acknowledgement: reading them back shows whether they arrived.
    engine::Request request = Make(RequestKind::WriteNames);
    request.names = wanted;
    const auto result = m_session.Run(address, request);
    if (result.outcome == Outcome::Done && result.names) {
        return *result.names;
    }
    if (result.outcome == Outcome::NotShown) {
        return Failure{ExitStatus::Refused, address.ToDotted() +
                                                " does not show the new names after " +
                                                std::to_string(result.tries) + " tries"};
    }
    return Silent(address, "names request");
}

}  // namespace quarventa::cli
