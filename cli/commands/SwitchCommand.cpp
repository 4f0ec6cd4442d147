#include "SwitchCommand.h"

#include <CLI/CLI.hpp>

#include "Words.h"
#include "cli/EachUnit.h"

namespace quarventa::cli {

CLI::App* SwitchCommand::Declare(CLI::App& program) {
    CLI::App* command =
        program.add_subcommand("switch", "Switch one channel and read the unit back");
    DeclareWords(*command, m_words, "UNIT...|--all CHANNEL on|off");
    DeclareAll(*command, m_all);
    return command;
}

std::optional<Failure> SwitchCommand::Check(const protocol::LocalInterfaces& interfaces) {
    WordShape before = UnitsShape(m_all);
    before.push_back("the CHANNEL");
    if (auto failure = TakeOnOff("switch", m_words, before, m_on)) {
        return failure;
    }
    auto channel = ParseChannel(m_words.back());
    if (auto* failure = std::get_if<Failure>(&channel)) {
        return *failure;
    }
    m_channel = std::get<ChannelArgument>(channel);
    m_words.pop_back();
    return m_units.TakeUnits("switch", m_words, true, m_all, interfaces);
}

ExitStatus SwitchCommand::Run(CommandContext& context) {
    return ForEachOpenedUnit(
        context, "switch", m_units,
        [&](const Target& target, const protocol::ChannelNames& shown, UnitBackEnd& unit,
            Json& result) -> std::optional<Failure> {
            const auto channel = ResolveChannel(m_channel, shown);
            if (const auto* failure = std::get_if<Failure>(&channel)) {
                return OfUnit(target.address, *failure);
            }
            const auto reply = unit.Switch(target.address, std::get<int>(channel), m_on);
            if (const auto* failure = std::get_if<Failure>(&reply)) {
                return *failure;
            }
            ShowStatus(context, target.address, shown, std::get<StatusReply>(reply), result);
            return std::nullopt;
        });
}

}  // namespace quarventa::cli
