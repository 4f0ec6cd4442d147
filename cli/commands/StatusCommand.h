/*
 * Carries the status command's choice of units from parsing to running: Declare binds the words
 * and the flag, and Check turns both into m_units for Run.
 */
#pragma once

#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/UnitChoice.h"

namespace quarventa::cli {

// status UNIT...|--all: what each unit reports.
class StatusCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;

  private:
    std::vector<std::string> m_words;
    bool m_all = false;
    UnitChoice m_units;
};

}  // namespace quarventa::cli
