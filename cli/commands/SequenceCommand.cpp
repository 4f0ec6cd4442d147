#include "SequenceCommand.h"

#include <CLI/CLI.hpp>
#include <variant>

#include "Words.h"
#include "cli/CommandContext.h"
#include "cli/Seconds.h"
#include "engine/JobOrder.h"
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
    Progress progress;
    Json& document = progress.document;
    document["command"] = "sequence";
    document["direction"] = m_on ? "on" : "off";
    document["completed"] = false;
    document["steps"] = Json::array();
    document["skipped"] = Json::array();
    document["stoppedAfter"] = nullptr;
    std::vector<Target> targets;
    if (const auto failure = m_units.Find(context.Units(), false, targets)) {
        return context.Finish(document, failure);
    }
    for (const Target& target : targets) {
        if (auto failure = RunOn(context, target, progress)) {
            return Stop(context, progress, std::move(*failure));
        }
    }
    document["completed"] = true;
    return context.Finish(document, std::nullopt);
}

std::optional<Failure> SequenceCommand::RunOn(CommandContext& context, const Target& target,
                                              Progress& progress) const {
    const auto names = context.Units().Open(target.address);
    if (const auto* failure = std::get_if<Failure>(&names)) {
        return *failure;
    }
    const auto& shown = std::get<protocol::ChannelNames>(names);
    const auto run = context.Units().RunJob(
        target.address, engine::SequenceJob(m_on, m_step), [&](const engine::JobReport& report) {
            if (report.step) Record(context, target, shown, *report.step, progress);
        });
    if (const auto* failure = std::get_if<Failure>(&run)) {
        return *failure;
    }
    const auto* job = &std::get<engine::JobStatus>(run);
    SaySkipped(context, target, *job);
    switch (job->state) {
        case engine::JobState::Failed:
            return Failure{job->failure->result.outcome == engine::Outcome::NotShown
                               ? ExitStatus::Refused
                               : ExitStatus::NoAnswer,
                           job->failure->message};
        case engine::JobState::Stopped:
            return Failure{ExitStatus::Interrupted, "interrupted by Ctrl+C"};
        default:
            return std::nullopt;
    }
}

void SequenceCommand::Record(CommandContext& context, const Target& target,
                             const protocol::ChannelNames& shown, const engine::JobStep& step,
                             Progress& progress) const {
    Json entry;
    entry["address"] = target.address.ToDotted();
    entry["channel"] = step.channel;
    entry["on"] = step.on;
    entry["skipped"] = step.skipped;
    entry["waited"] = SecondsValue(step.waited);
    progress.document["steps"].push_back(std::move(entry));
    if (step.skipped) {
        Json skipped;
        skipped["address"] = target.address.ToDotted();
        skipped["channel"] = step.channel;
        progress.document["skipped"].push_back(std::move(skipped));
        return;
    }
    progress.lastStep = {target.address, step.channel};
    context.Out().Text(target.address.ToDotted() + "  channel " + std::to_string(step.channel) +
                       " (" + engine::NameText(engine::ChannelCaption(shown, step.channel)) + ") " +
                       (step.on ? "on" : "off") + " after " + Seconds(step.waited));
}

void SequenceCommand::SaySkipped(CommandContext& context, const Target& target,
                                 const engine::JobStatus& job) const {
    const std::vector<int> skipped = job.SkippedChannels();
    if (skipped.empty()) {
        return;
    }
    std::string list;
    for (const int channel : skipped) {
        list += (list.empty() ? "" : ", ") + std::to_string(channel);
    }
    context.Out().Text(target.address.ToDotted() + "  skipped channel" +
                       (skipped.size() == 1 ? " " : "s ") + list + " (already " +
                       (m_on ? "on" : "off") + ")");
}

ExitStatus SequenceCommand::Stop(CommandContext& context, Progress& progress, Failure failure) {
    if (progress.lastStep) {
        Json after;
        after["address"] = progress.lastStep->first.ToDotted();
        after["channel"] = progress.lastStep->second;
        progress.document["stoppedAfter"] = std::move(after);
    }
    failure.message +=
        " (stopped " +
        (progress.lastStep ? "after channel " + std::to_string(progress.lastStep->second) + " of " +
                                 progress.lastStep->first.ToDotted()
                           : std::string("before the first step")) +
        ")";
    return context.Finish(progress.document, failure);
}

}  // namespace quarventa::cli
