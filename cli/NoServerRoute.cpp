#include "ServerRoute.h"

namespace quarventa::cli {

// This build has no control server client: a --server named is refused, and a held port is
// told as such.
std::optional<int> RunThroughServer(const CommandLine& line, const protocol::LocalInterfaces&,
                                    Output& output, Interruption&, bool portHeld) {
    if (!portHeld && line.server) {
        return FailBeforeCommand(
            output, Failure{ExitStatus::Usage,
                            "--server: this build of quarventa-cli has no control server client"});
    }
    return std::nullopt;
}

}  // namespace quarventa::cli
