#include "CommandTable.h"

namespace quarventa::cli {

// This build has no control server: quarventa-cli serve is an unknown command here.
void AddServerCommands(std::vector<std::unique_ptr<CliCommand>>&) {}

}  // namespace quarventa::cli
