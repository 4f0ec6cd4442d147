#pragma once

#include <chrono>
#include <cstddef>

namespace quarventa::server::http {

// What one client may take of the server; beyond them it is refused and the others go on.
struct HttpLimits {
    size_t headerBytes = 8 * 1024;        // 431 beyond
    size_t bodyBytes = 64 * 1024;         // 413 beyond
    std::chrono::seconds requestTime{5};  // to send a whole request; closed after
    std::chrono::seconds writeTime{10};   // to take a response (or an event)
    size_t connections = 64;              // 503 beyond
    size_t eventStreams = 32;             // 503 beyond
    size_t streamBacklog = 4096;          // events not yet taken; closed beyond
    std::chrono::seconds keepAlive{15};   // a comment on an idle event stream
};

}  // namespace quarventa::server::http
