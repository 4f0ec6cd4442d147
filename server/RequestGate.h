#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApiMessage.h"

namespace quarventa::server {

// Who may talk to the server, decided before the API sees a request: the same for every HTTP
// request, whatever it asks.
struct GateRules {
    // The Host values a request may name: the bound address and the --http-host names, each
    // with and without the port.
    std::vector<std::string> hosts;
    // Empty: no token is asked for (loopback only).
    std::string token;
};

struct GateRequest {
    std::string_view method;
    std::string_view path;
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
    std::optional<std::string_view> authorization;
    std::optional<std::string_view> contentType;
    bool hasBody = false;
};

// The Host values for a bound address and port and the extra names.
GateRules MakeGateRules(const std::string& boundAddress, uint16_t port,
                        const std::vector<std::string>& extraHosts, std::string token);

// The refusal for a request that may not pass, none for one that may:
// 403 for a Host that is not the server's own (a rebound DNS name) or an Origin of another site,
// 401 without the right bearer token, 415 for a change whose body is not JSON.
std::optional<ApiResponse> CheckRequest(const GateRules& rules, const GateRequest& request);

// Whether a method changes anything.
bool ChangesState(std::string_view method);

}  // namespace quarventa::server
