#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "UnitRequest.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::engine {

// The words every front end gives a request that did not go through, so that a job, the
// command-line tool and the server say the same.

// "1.5 s", as messages give a length of time.
std::string SecondsText(std::chrono::milliseconds length);
// "10.0.0.7 did not answer the status request (3 tries, 0.3 s apart)".
std::string NoAnswerMessage(protocol::Ipv4Address unit, const RetryPolicy& policy,
                            std::string_view request);
// "10.0.0.7 still reports channel 3 off after 3 switch requests".
std::string SwitchNotShownMessage(protocol::Ipv4Address unit, int channel, bool on, int tries);
// A switch and its read-back that did not go through, as the result says.
std::string SwitchFailureMessage(const RequestResult& result, const RetryPolicy& policy,
                                 int channel, bool on);

}  // namespace quarventa::engine
