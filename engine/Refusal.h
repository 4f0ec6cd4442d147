#pragma once

#include <cstdint>
#include <string>

namespace quarventa::engine {

// Why something asked of a unit was not done, in the words every front end shows: the CLI
// turns the kind into its exit status, the server into an HTTP status.
enum class RefusalKind : uint8_t {
    BadInput,   // the request itself is wrong; nothing was sent
    Ambiguous,  // a name held by more than one unit; nothing was sent
    NoAnswer,   // no unit answered, or not in time
    Refused,    // the unit answered, but did not take or show the change
};

struct Refusal {
    RefusalKind kind = RefusalKind::BadInput;
    std::string message;
};

}  // namespace quarventa::engine
