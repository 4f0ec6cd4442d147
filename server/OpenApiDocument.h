#pragma once

#include "ApiMessage.h"

namespace quarventa::server {

// The OpenAPI 3 description of what the server answers, served at /api/v1/openapi.json; the
// server's tests hold its real responses to the schemas here.
const Json& OpenApiDocument();

}  // namespace quarventa::server
