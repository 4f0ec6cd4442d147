#include "FailureMessages.h"

#include <cstdio>

namespace quarventa::engine {

std::string SecondsText(std::chrono::milliseconds length) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(length.count()) / 1000);
    return text;
}

std::string NoAnswerMessage(protocol::Ipv4Address unit, const RetryPolicy& policy,
                            std::string_view request) {
    return unit.ToDotted() + " did not answer the " + std::string(request) + " (" +
           std::to_string(policy.tries) + (policy.tries == 1 ? " try" : " tries") + ", " +
           SecondsText(policy.wait) + " apart)";
}

std::string SwitchNotShownMessage(protocol::Ipv4Address unit, int channel, bool on, int tries) {
    return unit.ToDotted() + " still reports channel " + std::to_string(channel) +
           (on ? " off" : " on") + " after " + std::to_string(tries) + " switch requests";
}

std::string SwitchFailureMessage(const RequestResult& result, const RetryPolicy& policy,
                                 int channel, bool on) {
    switch (result.outcome) {
        case Outcome::NotShown:
            return SwitchNotShownMessage(result.unit, channel, on, result.tries);
        case Outcome::NotSent:
            return result.unit.ToDotted() + " is not one unit's address: nothing was sent";
        default:
            // A switch has no reply of its own: the status read back is what went unanswered.
            return NoAnswerMessage(result.unit, policy, "status request");
    }
}

}  // namespace quarventa::engine
