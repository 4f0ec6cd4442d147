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

// The words after the command (UNITs and what the command takes), bound to words.
void DeclareWords(CLI::App& command, std::vector<std::string>& words, const char* what);
void DeclareAll(CLI::App& command, bool& all);
// on or off as the last word, taken off the words.
std::optional<Failure> TakeOnOff(const std::string& command, std::vector<std::string>& words,
                                 bool& on);

}  // namespace quarventa::cli
