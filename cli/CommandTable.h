#pragma once

#include <memory>
#include <vector>

#include "CliCommand.h"

namespace quarventa::cli {

// Every command quarventa-cli knows, in the order --help lists them. A new command is a class
// in commands/ and a line here.
std::vector<std::unique_ptr<CliCommand>> MakeCommands();

// serve, in a build with the control server (QUARVENTA_SERVER); nothing in one without.
void AddServerCommands(std::vector<std::unique_ptr<CliCommand>>& commands);

}  // namespace quarventa::cli
