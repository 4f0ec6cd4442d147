#pragma once

#include <optional>
#include <string>

#include "Refusal.h"
#include "UnitRequest.h"

namespace quarventa::engine {

// What a request's result means to the operator: none when it ended Done with what the request
// needs (a status, the names), else the refusal in the words every front end gives. request is
// what was submitted, with the policy it ran under.
std::optional<Refusal> RefusalOf(const Request& request, const RequestResult& result);

// "10.0.0.10 did not answer the status request (3 tries, 0.3 s apart)".
Refusal Silent(protocol::Ipv4Address address, const std::string& request,
               const RetryPolicy& policy);

}  // namespace quarventa::engine
