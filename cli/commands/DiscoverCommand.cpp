#include "DiscoverCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/CommandContext.h"
#include "cli/Limits.h"
#include "cli/Seconds.h"

namespace quarventa::cli {

CLI::App* DiscoverCommand::Declare(CLI::App& program) {
    CLI::App* command =
        program.add_subcommand("discover", "List every unit that answers the discovery broadcast");
    command->add_option("--timeout", m_listenSeconds, "Seconds to listen (default 1.5)")
        ->check(CLI::Range(0.01, kLongestWaitSeconds))
        ->type_name("S");
    return command;
}

std::optional<Failure> DiscoverCommand::Check(const protocol::LocalInterfaces&) {
    m_listen = Milliseconds(m_listenSeconds);
    return std::nullopt;
}

ExitStatus DiscoverCommand::Run(CommandContext& context) {
    Json document;
    document["command"] = "discover";
    document["units"] = Json::array();
    auto heard = context.Units().Discover(m_listen, {});
    if (const auto* failure = std::get_if<Failure>(&heard)) {
        return context.Finish(document, *failure);
    }
    auto& units = std::get<std::vector<protocol::UnitInfo>>(heard);
    std::sort(units.begin(), units.end(),
              [](const auto& a, const auto& b) { return a.ipAddress < b.ipAddress; });
    std::string text = UnitTableHeader() + "\n";
    for (const protocol::UnitInfo& unit : units) {
        document["units"].push_back(UnitJson(unit));
        text += UnitTableRow(unit) + "\n";
    }
    std::optional<Failure> failure;
    if (units.empty()) {
        failure = Failure{ExitStatus::NoAnswer,
                          "no unit answered the discovery within " + Seconds(m_listen)};
    } else {
        context.Out().Text(text);
    }
    return context.Finish(document, failure);
}

}  // namespace quarventa::cli
