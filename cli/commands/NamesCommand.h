/*
 * Holds what the rename command carries between its stages: Declare binds m_words, Check fills
 * m_units and m_names from them, and Run works from those two alone.
 */
#pragma once

#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliCommand.h"
#include "cli/UnitChoice.h"

namespace quarventa::cli {

// names UNIT CH=NAME...: channels renamed and read back.
class NamesCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;

  private:
    std::vector<std::string> m_words;
    UnitChoice m_units;
    NameChanges m_names;
};

}  // namespace quarventa::cli
