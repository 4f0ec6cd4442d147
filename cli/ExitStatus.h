#pragma once

#include <string>

#include "engine/Refusal.h"

namespace quarventa::cli {

// What a script reads from the exit status; documented in --help, the manual and the README.
enum class ExitStatus : int {
    Done = 0,
    NoAnswer = 1,
    Usage = 2,
    Refused = 3,
    PortHeld = 4,
    ServerUnreachable = 5,  // --server (or the server found) did not answer as one
    Interrupted = 130,      // a sequence stopped by Ctrl+C before its last step
};

struct Failure {
    ExitStatus status = ExitStatus::Done;
    std::string message;
};

inline Failure ToFailure(const engine::Refusal& refusal) {
    switch (refusal.kind) {
        case engine::RefusalKind::NoAnswer:
            return {ExitStatus::NoAnswer, refusal.message};
        case engine::RefusalKind::Refused:
            return {ExitStatus::Refused, refusal.message};
        case engine::RefusalKind::BadInput:
        case engine::RefusalKind::Ambiguous:
            break;
    }
    return {ExitStatus::Usage, refusal.message};
}

inline int ExitCode(ExitStatus status) {
    return static_cast<int>(status);
}

}  // namespace quarventa::cli
