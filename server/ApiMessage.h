#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/UnitJson.h"

namespace quarventa::server {

using engine::Json;

// A request as the API sees it, whatever front end read it: the HTTP layer only translates.
struct ApiRequest {
    std::string method;
    // The path as sent, still percent-encoded, without the query.
    std::string path;
    std::string query;
    std::string contentType;
    std::string body;
};

// What the API answers: a status and a JSON document (none for 204), with headers beyond the
// usual ones (Allow for a 405, Location for a new job).
struct ApiResponse {
    int status = 200;
    Json body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// {"error": {"code": ..., "message": ...}}; code is a word a script can switch on.
ApiResponse ErrorResponse(int status, std::string code, std::string message);

}  // namespace quarventa::server
