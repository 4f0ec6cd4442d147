#include "DelaysCommand.h"

#include <CLI/CLI.hpp>

#include "Words.h"
#include "cli/EachUnit.h"

namespace quarventa::cli {

CLI::App* DelaysCommand::Declare(CLI::App& program) {
    CLI::App* command =
        program.add_subcommand("delays",
                               "Write the delays, 0 to 300 s (the ones not given kept as the "
                               "unit reports them)");
    DeclareWords(*command, m_words, "UNIT CH=SECONDS...|S1 ... S8");
    return command;
}

std::optional<Failure> DelaysCommand::Check(const protocol::LocalInterfaces& interfaces) {
    if (auto failure =
            CheckMissing("delays", m_words, {"a UNIT", "a delay (CH=SECONDS, or all eight)"})) {
        return failure;
    }
    if (auto failure = m_units.TakeOneUnit("delays", m_words, interfaces)) {
        return failure;
    }
    auto delays = ParseDelays(m_words);
    if (auto* failure = std::get_if<Failure>(&delays)) {
        return *failure;
    }
    m_delays = std::get<DelayPlan>(delays);
    return std::nullopt;
}

ExitStatus DelaysCommand::Run(CommandContext& context) {
    return ForEachOpenedUnit(
        context, "delays", m_units,
        [&](const Target& target, const protocol::ChannelNames& shown, UnitBackEnd& unit,
            Json& result) -> std::optional<Failure> {
            protocol::OutputSettings reported;
            if (!m_delays.all) {
                const auto reply = unit.ReadStatus(target.address);
                if (const auto* failure = std::get_if<Failure>(&reply)) {
                    return *failure;
                }
                reported = std::get<StatusReply>(reply).settings;
            }
            const auto delays = ApplyDelays(m_delays, reported, shown);
            if (const auto* failure = std::get_if<Failure>(&delays)) {
                return OfUnit(target.address, *failure);
            }
            const auto written =
                unit.WriteDelays(target.address, std::get<protocol::DelayEntries>(delays));
            if (written.reply) {
                ShowStatus(context, target.address, shown, *written.reply, result);
            }
            return written.failure;
        });
}

}  // namespace quarventa::cli
