#include "RequestGate.h"

#include <algorithm>
#include <cctype>

#include "TokenFile.h"

namespace quarventa::server {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool Listed(const std::vector<std::string>& hosts, std::string_view value) {
    const std::string host = Lower(value);
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

bool IsJson(std::string_view contentType) {
    const std::string type = Lower(contentType.substr(0, contentType.find(';')));
    const auto first = type.find_first_not_of(" \t");
    const auto last = type.find_last_not_of(" \t");
    return first != std::string::npos && type.substr(first, last - first + 1) == "application/json";
}

}  // namespace

bool ChangesState(std::string_view method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

GateRules MakeGateRules(const std::string& boundAddress, uint16_t port,
                        const std::vector<std::string>& extraHosts, std::string token) {
    GateRules rules;
    std::vector<std::string> names = extraHosts;
    names.push_back(boundAddress);
    // A browser on this machine may say localhost; no other site can make it send that name.
    if (boundAddress.starts_with("127.")) names.push_back("localhost");
    for (const std::string& name : names) {
        rules.hosts.push_back(Lower(name));
        rules.hosts.push_back(Lower(name) + ":" + std::to_string(port));
    }
    rules.token = std::move(token);
    return rules;
}

std::optional<ApiResponse> CheckRequest(const GateRules& rules, const GateRequest& request) {
    if (!request.host || !Listed(rules.hosts, *request.host)) {
        return ErrorResponse(403, "forbidden-host",
                             "the Host header must name this server (its address, or a name "
                             "given with --http-host)");
    }
    if (request.origin) {
        // Its own page's origin is this host over plain HTTP.
        const std::string own = "http://" + Lower(*request.host);
        if (Lower(*request.origin) != own) {
            return ErrorResponse(403, "forbidden-origin",
                                 "requests from another site's page are refused");
        }
    }
    if (!rules.token.empty()) {
        constexpr std::string_view kBearer = "Bearer ";
        const bool carries = request.authorization &&
                             request.authorization->size() > kBearer.size() &&
                             Lower(request.authorization->substr(0, kBearer.size())) == "bearer ";
        if (!carries ||
            !SameToken(std::string(request.authorization->substr(kBearer.size())), rules.token)) {
            ApiResponse response = ErrorResponse(
                401, "unauthorized", "give the server's token: Authorization: Bearer TOKEN");
            response.headers.emplace_back("WWW-Authenticate", "Bearer");
            return response;
        }
    }
    if (ChangesState(request.method) && request.method != "DELETE") {
        if (!request.contentType || !IsJson(*request.contentType)) {
            return ErrorResponse(415, "not-json",
                                 "a request that changes something must be JSON "
                                 "(Content-Type: application/json)");
        }
    }
    return std::nullopt;
}

}  // namespace quarventa::server
