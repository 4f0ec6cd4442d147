#include "WatchCommand.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "Words.h"
#include "cli/CommandContext.h"
#include "engine/EngineEvent.h"

namespace quarventa::cli {

namespace {

// Seconds padded to nine characters with three decimals, so the lines stay aligned: 12.3456 gives
// three spaces, then 12.346, then two spaces.
std::string Stamp(double elapsed) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9.3f  ", elapsed);
    return stamp;
}

}  // namespace

CLI::App* WatchCommand::Declare(CLI::App& program) {
    CLI::App* command = program.add_subcommand(
        "watch", "Poll every 300 ms and print a line per change until Ctrl+C");
    DeclareWords(*command, m_words, "UNIT");
    return command;
}

std::optional<Failure> WatchCommand::Check(const protocol::LocalInterfaces& interfaces) {
    if (m_words.size() > 1) {
        return Failure{ExitStatus::Usage, "watch takes one UNIT"};
    }
    if (auto failure = CheckMissing("watch", m_words, {"a UNIT"})) {
        return failure;
    }
    return m_units.TakeOneUnit("watch", m_words, interfaces);
}

ExitStatus WatchCommand::Run(CommandContext& context) {
    using Clock = UnitBackEnd::Clock;
    context.Interrupt().Arm();
    UnitBackEnd& units = context.Units();
    std::vector<Target> targets;
    Json document;
    if (const auto failure = m_units.Find(units, false, targets)) {
        return context.Finish(document, failure);
    }
    const protocol::Ipv4Address address = targets.front().address;
    const auto names = units.Open(address);
    if (const auto* failure = std::get_if<Failure>(&names)) {
        return context.Finish(document, *failure);
    }
    const auto& shown = std::get<protocol::ChannelNames>(names);
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    // A line for each change of what the unit reports (and for its first report after falling
    // silent), and one when it falls silent.
    const auto failure = units.WatchUntilInterrupted(address, [&](const engine::Event& event) {
        if (event.kind == engine::EventKind::StatusChanged && event.status) {
            Json line = StatusJson(event.address, shown, *event.status);
            line["elapsed"] = elapsed();
            context.Out().Emit(line);
            context.Out().Text(Stamp(elapsed()) + StatusLine(event.address, *event.status));
        } else if (event.kind == engine::EventKind::UnitSilent) {
            Json line;
            line["address"] = event.address.ToDotted();
            line["answering"] = false;
            line["elapsed"] = elapsed();
            context.Out().Emit(line);
            context.Out().Text(Stamp(elapsed()) + event.address.ToDotted() + "  not answering");
        }
    });
    if (failure) {
        return context.Finish(document, failure);
    }
    // Ctrl+C is how a watch ends.
    return ExitStatus::Done;
}

}  // namespace quarventa::cli
