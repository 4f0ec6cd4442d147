#include "ProcedureRefusals.h"

#include "FailureMessages.h"

namespace quarventa::engine {

namespace {

Refusal Refused(protocol::Ipv4Address address, const std::string& what) {
    return Refusal{RefusalKind::Refused, address.ToDotted() + " " + what};
}

std::optional<Refusal> OfConnect(const Request& request, const RequestResult& result) {
    if (result.outcome == Outcome::Done) return std::nullopt;
    if (result.outcome == Outcome::Refused) return Refused(result.unit, "refused the connection");
    return Silent(result.unit, "connect request", request.policy);
}

std::optional<Refusal> OfSwitch(const Request& request, const RequestResult& result) {
    // A switch has no reply: the status shows whether it arrived.
    if (result.outcome == Outcome::Done && result.status) return std::nullopt;
    return Refusal{
        result.outcome == Outcome::NotShown ? RefusalKind::Refused : RefusalKind::NoAnswer,
        SwitchFailureMessage(result, request.policy, request.channel, request.on)};
}

std::optional<Refusal> OfDelays(const Request& request, const RequestResult& result) {
    switch (result.outcome) {
        case Outcome::Done:
            return std::nullopt;
        case Outcome::Refused:
            return Refused(result.unit, "refused the delays");
        case Outcome::NotShown:
            break;
        default:
            return Silent(result.unit, result.silentReadingBack ? "status request" : "delays",
                          request.policy);
    }
    const StatusReply& now = *result.status;
    size_t differs = 0;
    while (differs + 1 < request.delays.size() &&
           now.settings.delays[differs].seconds == request.delays[differs].seconds) {
        ++differs;
    }
    return Refused(result.unit, "accepted the delays but reports " +
                                    std::to_string(now.settings.delays[differs].seconds) +
                                    " s for channel " + std::to_string(differs + 1));
}

std::optional<Refusal> OfPowerUp(const Request& request, const RequestResult& result) {
    switch (result.outcome) {
        case Outcome::Done:
            return std::nullopt;
        case Outcome::Refused:
            return Refused(result.unit, "refused the power-up outputs");
        case Outcome::NotShown:
            break;
        default:
            return Silent(result.unit,
                          result.silentReadingBack ? "status request" : "power-up outputs",
                          request.policy);
    }
    const StatusReply& now = *result.status;
    int channel = 1;
    while (channel < protocol::kChannelCount &&
           now.settings.IsPowerUpOn(channel) ==
               (request.powerUp[static_cast<size_t>(channel - 1)] == 1)) {
        ++channel;
    }
    return Refused(result.unit, "accepted the power-up outputs but reports output " +
                                    std::to_string(channel) + " otherwise");
}

std::optional<Refusal> OfNamesWrite(const Request& request, const RequestResult& result) {
    // The names have no acknowledgement: reading them back shows whether they arrived.
    if (result.outcome == Outcome::Done && result.names) return std::nullopt;
    if (result.outcome == Outcome::NotShown) {
        return Refused(result.unit, "does not show the new names after " +
                                        std::to_string(result.tries) + " tries");
    }
    return Silent(result.unit, "names request", request.policy);
}

}  // namespace

Refusal Silent(protocol::Ipv4Address address, const std::string& request,
               const RetryPolicy& policy) {
    return Refusal{RefusalKind::NoAnswer, NoAnswerMessage(address, policy, request)};
}

std::optional<Refusal> RefusalOf(const Request& request, const RequestResult& result) {
    switch (request.kind) {
        case RequestKind::Connect:
            return OfConnect(request, result);
        case RequestKind::ReadNames:
            if (result.outcome == Outcome::Done && result.names) return std::nullopt;
            return Silent(result.unit, "names request", request.policy);
        case RequestKind::ReadStatus:
            if (result.outcome == Outcome::Done && result.status) return std::nullopt;
            return Silent(result.unit, "status request", request.policy);
        case RequestKind::Switch:
            return OfSwitch(request, result);
        case RequestKind::WriteDelays:
            return OfDelays(request, result);
        case RequestKind::WritePowerUpOutputs:
            return OfPowerUp(request, result);
        case RequestKind::WriteNames:
            return OfNamesWrite(request, result);
    }
    return Silent(result.unit, "request", request.policy);
}

}  // namespace quarventa::engine
