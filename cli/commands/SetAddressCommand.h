#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/UnitChoice.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::cli {

// set-address UNIT [--name] [--ip] [--mask] [--gateway]: a unit's name and network settings,
// broadcast on its own network as the window's device dialog does.
class SetAddressCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;

  private:
    std::vector<std::string> m_words;
    std::optional<std::string> m_nameText;
    std::optional<std::string> m_ipText;
    std::optional<std::string> m_maskText;
    std::optional<std::string> m_gatewayText;
    UnitChoice m_units;
    std::optional<std::string> m_name;
    std::optional<protocol::Ipv4Address> m_ip;
    std::optional<protocol::Ipv4Address> m_mask;
    std::optional<protocol::Ipv4Address> m_gateway;
};

}  // namespace quarventa::cli
