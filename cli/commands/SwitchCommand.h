#pragma once

#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliCommand.h"
#include "cli/UnitChoice.h"

namespace quarventa::cli {

// switch UNIT...|--all CHANNEL on|off: one channel switched and read back.
class SwitchCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;

  private:
    std::vector<std::string> m_words;
    bool m_all = false;
    UnitChoice m_units;
    ChannelArgument m_channel;
    bool m_on = false;
};

}  // namespace quarventa::cli
