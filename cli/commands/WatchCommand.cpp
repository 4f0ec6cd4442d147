#include "WatchCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include "Words.h"
#include "cli/CommandContext.h"
#include "cli/UnitProcedures.h"
#include "engine/UnitTiming.h"

namespace quarventa::cli {

namespace {

std::string Stamp(double elapsed) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9.3f  ", elapsed);
    return stamp;
}

}  // namespace

CLI::App* WatchCommand::Declare(CLI::App& program) {
    CLI::App* command = program.add_subcommand(
        "watch", "watch UNIT: poll every 300 ms and print a line per change until Ctrl+C");
    DeclareWords(*command, m_words, "UNIT");
    return command;
}

std::optional<Failure> WatchCommand::Check(const protocol::LocalInterfaces& interfaces) {
    if (m_words.size() > 1) {
        return Failure{ExitStatus::Usage, "watch takes one UNIT"};
    }
    return m_units.TakeOneUnit("watch", m_words, interfaces);
}

ExitStatus WatchCommand::Run(CommandContext& context) {
    using Clock = Session::Clock;
    context.Interrupt().Arm();
    Session& session = context.Units();
    std::vector<Target> targets;
    Json document;
    if (const auto failure = m_units.Find(session, false, targets)) {
        return context.Finish(document, failure);
    }
    const protocol::Ipv4Address address = targets.front().address;
    const auto names = UnitProcedures(session).Open(address);
    if (const auto* failure = std::get_if<Failure>(&names)) {
        return context.Finish(document, *failure);
    }
    const auto& shown = std::get<protocol::ChannelNames>(names);
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::optional<std::array<uint8_t, protocol::kStatusPayloadSize>> last;
    int unanswered = 0;
    bool silent = false;
    Clock::time_point nextPoll = start;
    for (;;) {
        nextPoll = std::max(nextPoll + engine::kPollPeriod, Clock::now());
        bool interrupted = false;
        const auto reply = session.PollStatus(address, nextPoll, interrupted);
        if (interrupted) {
            break;
        }
        if (reply) {
            unanswered = 0;
            if (!last || *last != reply->bytes || silent) {
                last = reply->bytes;
                silent = false;
                Json line = StatusJson(address, shown, *reply);
                line["elapsed"] = elapsed();
                context.Out().Emit(line);
                context.Out().Text(Stamp(elapsed()) + StatusLine(address, *reply));
            }
        } else if (++unanswered >= session.Policy().tries && !silent) {
            silent = true;
            Json line;
            line["address"] = address.ToDotted();
            line["answering"] = false;
            line["elapsed"] = elapsed();
            context.Out().Emit(line);
            context.Out().Text(Stamp(elapsed()) + address.ToDotted() + "  not answering");
        }
        if (!session.Pause(std::max(Clock::duration::zero(), nextPoll - Clock::now()), true)) {
            break;
        }
    }
    // Ctrl+C is how a watch ends.
    return ExitStatus::Done;
}

}  // namespace quarventa::cli
