#pragma once

#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliCommand.h"
#include "cli/UnitChoice.h"

namespace quarventa::cli {

// delays UNIT CH=SECONDS...|S1 ... S8: the delays written and read back.
class DelaysCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;

  private:
    std::vector<std::string> m_words;
    UnitChoice m_units;
    DelayPlan m_delays;
};

}  // namespace quarventa::cli
