#include "ServerRoute.h"

#include <string>
#include <variant>

#include "CommandContext.h"
#include "HttpClient.h"
#include "ServerBackEnd.h"
#include "server/TokenFile.h"

namespace quarventa::cli {

namespace {

// Where serve listens unless told otherwise.
constexpr const char* kDefaultServer = "http://127.0.0.1:8080";

int RunThrough(const ServerUrl& url, const std::string& token, const CommandLine& line,
               const protocol::LocalInterfaces& interfaces, Output& output,
               Interruption& interruption, bool quietWhenAbsent, bool& absent) {
    HttpClient client(url, token, static_cast<int>(interruption.WaitHandle()));
    ServerBackEnd units(client, interfaces, interruption, line.policy);
    if (const auto failure = units.Probe()) {
        absent = failure->status != ExitStatus::Refused;
        if (quietWhenAbsent && absent) return 0;
        return FailBeforeCommand(output, *failure);
    }
    absent = false;
    CommandContext context(units, output, interruption);
    return ExitCode(line.command->Run(context));
}

}  // namespace

std::optional<int> RunThroughServer(const CommandLine& line,
                                    const protocol::LocalInterfaces& interfaces, Output& output,
                                    Interruption& interruption, bool portHeld) {
    std::string token;
    if (!line.tokenFile.empty()) {
        auto read = server::ReadTokenFile(line.tokenFile);
        if (const auto* refusal = std::get_if<server::TokenRefusal>(&read)) {
            return FailBeforeCommand(output, Failure{ExitStatus::Usage, refusal->message});
        }
        token = std::get<std::string>(read);
    }
    bool absent = false;
    if (!portHeld) {
        if (!line.server) return std::nullopt;
        auto url = ParseServerUrl(*line.server);
        if (const auto* failure = std::get_if<Failure>(&url)) {
            return FailBeforeCommand(output, *failure);
        }
        return RunThrough(std::get<ServerUrl>(url), token, line, interfaces, output, interruption,
                          false, absent);
    }
    // Held by a control server on this machine: the command goes through it; one that is there
    // but wants its token says so.
    const int code = RunThrough(std::get<ServerUrl>(ParseServerUrl(kDefaultServer)), token, line,
                                interfaces, output, interruption, true, absent);
    if (absent) return std::nullopt;
    return code;
}

}  // namespace quarventa::cli
