#include "StatusCommand.h"

#include <CLI/CLI.hpp>

#include "Words.h"
#include "cli/EachUnit.h"

namespace quarventa::cli {

CLI::App* StatusCommand::Declare(CLI::App& program) {
    CLI::App* command =
        program.add_subcommand("status",
                               "Channels with names and on/off, delays, power-up outputs, unit "
                               "ID and cascade IDs");
    DeclareWords(*command, m_words, "UNIT...|--all");
    DeclareAll(*command, m_all);
    return command;
}

std::optional<Failure> StatusCommand::Check(const protocol::LocalInterfaces& interfaces) {
    if (auto failure = CheckMissing("status", m_words, UnitsShape(m_all))) {
        return failure;
    }
    return m_units.TakeUnits("status", m_words, true, m_all, interfaces);
}

ExitStatus StatusCommand::Run(CommandContext& context) {
    return ForEachOpenedUnit(context, "status", m_units,
                             [&](const Target& target, const protocol::ChannelNames& shown,
                                 UnitBackEnd& unit, Json& result) -> std::optional<Failure> {
                                 const auto reply = unit.ReadStatus(target.address);
                                 if (const auto* failure = std::get_if<Failure>(&reply)) {
                                     return *failure;
                                 }
                                 ShowStatus(context, target.address, shown,
                                            std::get<StatusReply>(reply), result);
                                 return std::nullopt;
                             });
}

}  // namespace quarventa::cli
