#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"

namespace CLI {
class App;
}

namespace quarventa::cli {

// What the commands' words have in common as they are declared and checked.

// The words after the command (UNITs and what the command takes), bound to words. usage is how
// --help names them, e.g. "UNIT...|--all CHANNEL on|off" (HelpFormatter reads it back).
void DeclareWords(CLI::App& command, std::vector<std::string>& words, const char* usage);
void DeclareAll(CLI::App& command, bool& all);

// The words a command needs at least, in order, each as a message names it ("a UNIT").
using WordShape = std::vector<std::string>;
// The units of a command that takes UNIT... or --all: none to type with --all.
WordShape UnitsShape(bool all);

// Fewer words than the shape holds: what is missing, the words given taken from the front.
std::optional<Failure> CheckMissing(const std::string& command,
                                    const std::vector<std::string>& words, const WordShape& shape);
// on or off as the last word, taken off the words; before: what the words before it must hold.
// Without on or off and with fewer words than that, on or off is what is missing.
std::optional<Failure> TakeOnOff(const std::string& command, std::vector<std::string>& words,
                                 const WordShape& before, bool& on);

}  // namespace quarventa::cli
