/*
 * Keeps the state of a sequence between parsing and running. Raw option values are bound by
 * Declare, while the direction, units and step are settled by Check.
 */
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/UnitChoice.h"

namespace quarventa::cli {

// sequence UNIT...|--all on|off: outputs switched one after another, each after its delay.
class SequenceCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;

  private:
    std::vector<std::string> m_words;
    bool m_all = false;
    double m_stepSeconds = 0;
    // Owned by the CLI11 app; Check dereferences it, so Declare must have run before.
    CLI::Option* m_stepOption = nullptr;
    UnitChoice m_units;
    bool m_on = false;
    // Empty means that each channel waits for its own delay.
    std::optional<std::chrono::milliseconds> m_step;
};

}  // namespace quarventa::cli
