#include "SequenceCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "Words.h"
#include "cli/CommandContext.h"
#include "cli/Seconds.h"
#include "cli/UnitProcedures.h"
#include "engine/DelayRange.h"
#include "engine/NameText.h"
#include "engine/UnitReplies.h"

namespace quarventa::cli {

CLI::App* SequenceCommand::Declare(CLI::App& program) {
    CLI::App* command =
        program.add_subcommand("sequence",
                               "Outputs 1 to 8 on (or 8 to 1 off) one after another, each after "
                               "its delay, unit by unit in the order given; Ctrl+C stops between "
                               "steps");
    DeclareWords(*command, m_words, "UNIT...|--all on|off");
    DeclareAll(*command, m_all);
    m_stepOption =
        command->add_option("--step", m_stepSeconds, "Seconds between steps instead of the delays")
            ->check(CLI::Range(0.0, 300.0))
            ->type_name("S");
    return command;
}

std::optional<Failure> SequenceCommand::Check(const protocol::LocalInterfaces& interfaces) {
    if (m_stepOption->count() > 0) {
        m_step = Milliseconds(m_stepSeconds);
    }
    if (auto failure = TakeOnOff("sequence", m_words, UnitsShape(m_all), m_on)) {
        return failure;
    }
    return m_units.TakeUnits("sequence", m_words, true, m_all, interfaces);
}

ExitStatus SequenceCommand::Run(CommandContext& context) {
    context.Interrupt().Arm();
    UnitProcedures unit(context.Units());
    Json document;
    document["command"] = "sequence";
    document["direction"] = m_on ? "on" : "off";
    document["completed"] = false;
    document["steps"] = Json::array();
    document["stoppedAfter"] = nullptr;
    std::vector<Target> targets;
    if (const auto failure = m_units.Find(context.Units(), false, targets)) {
        return context.Finish(document, failure);
    }
    std::optional<std::pair<protocol::Ipv4Address, int>> lastStep;
    const auto stoppedWhere = [&]() -> std::string {
        if (!lastStep) return "before the first step";
        return "after channel " + std::to_string(lastStep->second) + " of " +
               lastStep->first.ToDotted();
    };
    const auto stop = [&](Failure failure) {
        if (lastStep) {
            Json after;
            after["address"] = lastStep->first.ToDotted();
            after["channel"] = lastStep->second;
            document["stoppedAfter"] = std::move(after);
        }
        failure.message += " (stopped " + stoppedWhere() + ")";
        return context.Finish(document, failure);
    };
    for (const Target& target : targets) {
        const auto names = unit.Open(target.address);
        if (const auto* failure = std::get_if<Failure>(&names)) {
            return stop(*failure);
        }
        const auto& shown = std::get<protocol::ChannelNames>(names);
        const auto first = unit.ReadStatus(target.address);
        if (const auto* failure = std::get_if<Failure>(&first)) {
            return stop(*failure);
        }
        const StatusReply& before = std::get<StatusReply>(first);
        for (int i = 0; i < protocol::kChannelCount; ++i) {
            const int channel = m_on ? i + 1 : protocol::kChannelCount - i;
            Json step;
            step["address"] = target.address.ToDotted();
            step["channel"] = channel;
            step["on"] = m_on;
            if (before.status.IsChannelOn(channel) == m_on) {
                // Already there: no wait, nothing sent.
                step["skipped"] = true;
                step["waited"] = 0;
                document["steps"].push_back(std::move(step));
                continue;
            }
            // A delay outside what a unit may hold is taken at the nearest end of the range.
            const int32_t delay =
                std::clamp(before.settings.delays[static_cast<size_t>(channel - 1)].seconds,
                           engine::kMinDelaySeconds, engine::kMaxDelaySeconds);
            const std::chrono::milliseconds wait =
                m_step ? *m_step : std::chrono::milliseconds(delay * 1000);
            if (!context.Units().Pause(wait, true)) {
                return stop(Failure{ExitStatus::Interrupted, "interrupted by Ctrl+C"});
            }
            const auto reply = unit.Switch(target.address, channel, m_on);
            if (const auto* failure = std::get_if<Failure>(&reply)) {
                return stop(*failure);
            }
            lastStep = {target.address, channel};
            step["skipped"] = false;
            step["waited"] = SecondsValue(wait);
            document["steps"].push_back(std::move(step));
            context.Out().Text(target.address.ToDotted() + "  channel " + std::to_string(channel) +
                               " (" + engine::NameText(engine::ChannelCaption(shown, channel)) +
                               ") " + (m_on ? "on" : "off") + " after " + Seconds(wait));
        }
    }
    document["completed"] = true;
    return context.Finish(document, std::nullopt);
}

}  // namespace quarventa::cli
