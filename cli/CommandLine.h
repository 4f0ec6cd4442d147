#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "Session.h"

namespace quarventa::cli {

// The command line as given, before its words are checked against what each command takes.
struct Invocation {
    std::string command;
    bool json = false;
    RetryPolicy policy;
    double listenSeconds = 1.5;         // discover --timeout
    std::optional<double> stepSeconds;  // sequence --step; else each output's own delay
    bool all = false;
    std::vector<std::string> words;  // what follows the command
    std::optional<std::string> name;
    std::optional<std::string> ip;
    std::optional<std::string> mask;
    std::optional<std::string> gateway;
};

struct CommandLine {
    std::optional<Invocation> invocation;
    std::optional<Failure> failure;  // a usage error
    std::string help;                // asked for: print it and end with 0
    bool json = false;               // --json was given, even when the rest failed
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace quarventa::cli
