#include "ApiMessage.h"

namespace quarventa::server {

ApiResponse ErrorResponse(int status, std::string code, std::string message) {
    ApiResponse response;
    response.status = status;
    response.body["error"]["code"] = std::move(code);
    response.body["error"]["message"] = std::move(message);
    return response;
}

}  // namespace quarventa::server
