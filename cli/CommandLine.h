#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "ExitStatus.h"
#include "Session.h"

namespace quarventa::cli {

// What the command line asks for: the program's own options, and the command that took the
// rest (its words and options are in it, for it to check).
struct CommandLine {
    CliCommand* command = nullptr;
    RetryPolicy policy;
    std::optional<Failure> failure;  // a usage error
    std::string help;                // asked for (--help, --version): print it, end with 0
    bool json = false;               // --json was given, even when the rest failed
    // --server URL (or QUARVENTA_SERVER): every command goes through that control server.
    std::optional<std::string> server;
    // --token-file FILE (or QUARVENTA_TOKEN_FILE): the server's token, read when the command runs.
    std::string tokenFile;
};

// commands: the table the command is chosen from; they must outlive the result.
CommandLine ParseCommandLine(int argc, const char* const* argv,
                             const std::vector<std::unique_ptr<CliCommand>>& commands);

}  // namespace quarventa::cli
