#pragma once

#include <boost/beast/http.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "server/ApiMessage.h"
#include "server/RequestGate.h"

namespace quarventa::server::http {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

enum class Route : uint8_t { Api, Events, Metrics, Page };

// A request read whole, as the server takes it: where it goes and what the API is asked, or the
// answer that refuses it (a path of no route, a header given twice, the gate's refusal). The
// connection only reads and writes; this is the part every request passes, and the fuzzer's.
struct TranslatedRequest {
    Route route = Route::Api;
    ApiRequest api;
    std::optional<ApiResponse> refusal;
    // Events: the client's Last-Event-ID (0 when it is not one of ours).
    std::optional<uint64_t> lastEventId;
};

TranslatedRequest Translate(const HttpRequest& request, const GateRules& rules);

}  // namespace quarventa::server::http
