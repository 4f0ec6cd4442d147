#include "NamesCommand.h"

#include <CLI/CLI.hpp>

#include "Words.h"
#include "cli/EachUnit.h"

namespace quarventa::cli {

CLI::App* NamesCommand::Declare(CLI::App& program) {
    CLI::App* command =
        program.add_subcommand("names", "Rename channels (a name holds 15 bytes at most)");
    DeclareWords(*command, m_words, "UNIT CH=NAME...");
    return command;
}

std::optional<Failure> NamesCommand::Check(const protocol::LocalInterfaces& interfaces) {
    if (auto failure = CheckMissing("names", m_words, {"a UNIT", "a CH=NAME pair"})) {
        return failure;
    }
    if (auto failure = m_units.TakeOneUnit("names", m_words, interfaces)) {
        return failure;
    }
    auto names = ParseNames(m_words);
    if (auto* failure = std::get_if<Failure>(&names)) {
        return *failure;
    }
    m_names = std::get<NameChanges>(names);
    return std::nullopt;
}

ExitStatus NamesCommand::Run(CommandContext& context) {
    return ForEachOpenedUnit(context, "names", m_units,
                             [&](const Target& target, const protocol::ChannelNames& shown,
                                 UnitBackEnd& unit, Json& result) -> std::optional<Failure> {
                                 const auto block = ApplyNames(m_names, shown);
                                 if (const auto* failure = std::get_if<Failure>(&block)) {
                                     return OfUnit(target.address, *failure);
                                 }
                                 const auto read = unit.WriteNames(
                                     target.address, std::get<protocol::ChannelNames>(block));
                                 if (const auto* failure = std::get_if<Failure>(&read)) {
                                     return *failure;
                                 }
                                 const auto& now = std::get<protocol::ChannelNames>(read);
                                 result = NamesJson(target.address, now);
                                 context.Out().Text(NamesText(target.address, now));
                                 return std::nullopt;
                             });
}

}  // namespace quarventa::cli
