#pragma once

#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliCommand.h"
#include "cli/UnitChoice.h"

namespace quarventa::cli {

// power-up UNIT CHANNEL...|none: the outputs that come on at once, written and read back.
class PowerUpCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;

  private:
    std::vector<std::string> m_words;
    UnitChoice m_units;
    std::vector<ChannelArgument> m_outputs;
};

}  // namespace quarventa::cli
