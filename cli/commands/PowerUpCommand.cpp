#include "PowerUpCommand.h"

#include <CLI/CLI.hpp>

#include "Words.h"
#include "cli/EachUnit.h"

namespace quarventa::cli {

CLI::App* PowerUpCommand::Declare(CLI::App& program) {
    CLI::App* command = program.add_subcommand(
        "power-up", "Write which outputs come on at once when the unit powers up");
    DeclareWords(*command, m_words, "UNIT CHANNEL...|none");
    return command;
}

std::optional<Failure> PowerUpCommand::Check(const protocol::LocalInterfaces& interfaces) {
    if (auto failure =
            CheckMissing("power-up", m_words, {"a UNIT", "a CHANNEL to come on (or none)"})) {
        return failure;
    }
    if (auto failure = m_units.TakeOneUnit("power-up", m_words, interfaces)) {
        return failure;
    }
    auto outputs = ParsePowerUp(m_words);
    if (auto* failure = std::get_if<Failure>(&outputs)) {
        return *failure;
    }
    m_outputs = std::get<std::vector<ChannelArgument>>(outputs);
    return std::nullopt;
}

ExitStatus PowerUpCommand::Run(CommandContext& context) {
    return ForEachOpenedUnit(
        context, "power-up", m_units,
        [&](const Target& target, const protocol::ChannelNames& shown, UnitBackEnd& unit,
            Json& result) -> std::optional<Failure> {
            const auto flags = ApplyPowerUp(m_outputs, shown);
            if (const auto* failure = std::get_if<Failure>(&flags)) {
                return OfUnit(target.address, *failure);
            }
            const auto written =
                unit.WritePowerUp(target.address, std::get<protocol::PowerUpFlags>(flags));
            if (written.reply) {
                ShowStatus(context, target.address, shown, *written.reply, result);
            }
            return written.failure;
        });
}

}  // namespace quarventa::cli
