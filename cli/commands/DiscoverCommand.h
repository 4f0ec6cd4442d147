#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/CliCommand.h"

namespace quarventa::cli {

// discover: every unit that answers the discovery broadcast.
class DiscoverCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;

  private:
    double m_listenSeconds = 1.5;
    std::chrono::milliseconds m_listen{1500};
};

}  // namespace quarventa::cli
