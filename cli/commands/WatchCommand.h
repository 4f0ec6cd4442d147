#pragma once

#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/UnitChoice.h"

namespace quarventa::cli {

// watch UNIT: a line per change of what the unit reports, polled as the window polls, until Ctrl+C.
class WatchCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;

  private:
    std::vector<std::string> m_words;
    UnitChoice m_units;
};

}  // namespace quarventa::cli
