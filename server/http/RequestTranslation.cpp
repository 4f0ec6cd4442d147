#include "RequestTranslation.h"

#include <charconv>
#include <string_view>

#include "server/http/web/WebAssets.h"

namespace quarventa::server::http {

namespace bhttp = boost::beast::http;

namespace {

std::optional<std::string_view> Header(const HttpRequest& request, bhttp::field field) {
    const auto found = request.find(field);
    if (found == request.end()) return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

std::optional<uint64_t> LastEventId(const HttpRequest& request) {
    const auto found = request.find("Last-Event-ID");
    if (found == request.end()) return std::nullopt;
    const std::string_view text(found->value().data(), found->value().size());
    uint64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) {
        // Not one of ours: everything it may have missed is lost to it.
        return 0;
    }
    return id;
}

ApiResponse OnlyGet() {
    ApiResponse response = ErrorResponse(405, "method-not-allowed", "this path takes GET only");
    response.headers.emplace_back("Allow", "GET");
    return response;
}

}  // namespace

TranslatedRequest Translate(const HttpRequest& request, const GateRules& rules) {
    TranslatedRequest out;
    out.api.method = std::string(request.method_string());
    const std::string target(request.target());
    const size_t question = target.find('?');
    out.api.path = target.substr(0, question);
    out.api.query = question == std::string::npos ? "" : target.substr(question + 1);
    out.api.body = request.body();

    const bool isMetrics = out.api.path == "/metrics";
    const bool isPage = web::FindWebAsset(out.api.path).has_value();
    if (!out.api.path.starts_with("/api/") && !isMetrics && !isPage) {
        out.refusal = ErrorResponse(404, "not-found", "no such path: " + out.api.path);
        return out;
    }
    // Two of a header the gate decides by would let the gate and the client read different ones.
    for (const bhttp::field field : {bhttp::field::host, bhttp::field::authorization,
                                     bhttp::field::origin, bhttp::field::content_type}) {
        if (request.count(field) > 1) {
            out.refusal = ErrorResponse(
                400, "bad-request",
                "the request holds a header twice: " + std::string(bhttp::to_string(field)));
            return out;
        }
    }
    GateRequest gate;
    gate.method = out.api.method;
    gate.path = out.api.path;
    gate.host = Header(request, bhttp::field::host);
    gate.origin = Header(request, bhttp::field::origin);
    gate.authorization = Header(request, bhttp::field::authorization);
    gate.contentType = Header(request, bhttp::field::content_type);
    gate.hasBody = !request.body().empty();
    out.api.contentType = std::string(gate.contentType.value_or(""));
    // The page's files hold no state: served without the token, after the same Host check.
    GateRules pageRules;
    if (isPage) {
        pageRules = rules;
        pageRules.token.clear();
    }
    if (auto refusal = CheckRequest(isPage ? pageRules : rules, gate)) {
        out.refusal = std::move(*refusal);
        return out;
    }
    if (isPage) {
        out.route = Route::Page;
        if (out.api.method != "GET") out.refusal = OnlyGet();
        return out;
    }
    if (isMetrics || out.api.path == "/api/v1/events") {
        out.route = isMetrics ? Route::Metrics : Route::Events;
        if (out.api.method != "GET") out.refusal = OnlyGet();
        out.lastEventId = LastEventId(request);
    }
    return out;
}

}  // namespace quarventa::server::http
