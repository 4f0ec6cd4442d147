#pragma once

#include <optional>
#include <string>

namespace quarventa::app {

// What the controller is told on its command line.
struct ControllerOptions {
    std::string wireLogPath;  // empty: no wire log
};

// The outcome of reading the command line: options to run with, or text to print and an exit
// status (0 after --help or --version, 2 after a mistake).
struct ParsedArguments {
    std::optional<ControllerOptions> options;
    int exitStatus = 0;
    std::string output;  // for stdout when exitStatus is 0, else for stderr
};

// leaveOthers: arguments it does not know are left for Qt's own options (-platform ...), as
// before QApplication has taken those; false: every argument left must be one of ours, as after.
ParsedArguments ParseControllerArguments(int argc, const char* const* argv, bool leaveOthers);

}  // namespace quarventa::app
