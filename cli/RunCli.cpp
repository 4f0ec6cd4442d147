#include "RunCli.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "CommandContext.h"
#include "CommandLine.h"
#include "CommandTable.h"
#include "EngineBackEnd.h"
#include "HttpClient.h"
#include "Interruption.h"
#include "Output.h"
#include "ServerBackEnd.h"
#include "Session.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/UdpTransport.h"
#include "server/TokenFile.h"

namespace quarventa::cli {

namespace {

// Where serve listens unless told otherwise.
constexpr const char* kDefaultServer = "http://127.0.0.1:8080";

// Before any command document exists: stderr as always, and with --json a document on stdout
// that holds only the error.
int Fail(Output& output, const Failure& failure) {
    output.Error(failure);
    Json document;
    document["error"] = Output::ErrorJson(failure);
    output.Emit(document);
    return ExitCode(failure.status);
}

}  // namespace

int RunCli(int argc, const char* const* argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe on stdout must not end a switch half-way
    const auto commands = MakeCommands();
    const CommandLine line = ParseCommandLine(argc, argv, commands);
    Output output(line.json, stdout, stderr);
    if (!line.help.empty()) {
        std::fputs(line.help.c_str(), stdout);
        return ExitCode(ExitStatus::Done);
    }
    if (line.failure) {
        return Fail(output, *line.failure);
    }
    const protocol::LocalInterfaces interfaces = protocol::SystemInterfaces().Read();
    line.command->TakeTokenFile(line.tokenFile);
    if (const auto failure = line.command->Check(interfaces)) {
        return Fail(output, *failure);
    }

    Interruption interruption;
    if (const auto status =
            line.command->RunOwnEngine(interfaces, line.policy, output, interruption)) {
        return ExitCode(*status);
    }
    std::string token;
    if (!line.tokenFile.empty()) {
        auto read = server::ReadTokenFile(line.tokenFile);
        if (const auto* refusal = std::get_if<server::TokenRefusal>(&read)) {
            return Fail(output, Failure{ExitStatus::Usage, refusal->message});
        }
        token = std::get<std::string>(read);
    }
    if (line.server) {
        auto url = ParseServerUrl(*line.server);
        if (const auto* failure = std::get_if<Failure>(&url)) {
            return Fail(output, *failure);
        }
        HttpClient client(std::get<ServerUrl>(url), token, interruption.Fd());
        ServerBackEnd units(client, interfaces, interruption, line.policy);
        if (const auto failure = units.Probe()) {
            return Fail(output, *failure);
        }
        CommandContext context(units, output, interruption);
        return ExitCode(line.command->Run(context));
    }

    protocol::UdpTransport transport;
    Session session(transport, interfaces, interruption, line.policy);
    if (!session.Start()) {
        const int error = transport.BindError();
        if (error == EADDRINUSE) {
            // Held by a control server on this machine: the command goes through it.
            HttpClient client(std::get<ServerUrl>(ParseServerUrl(kDefaultServer)), token,
                              interruption.Fd());
            ServerBackEnd units(client, interfaces, interruption, line.policy);
            const auto failure = units.Probe();
            if (!failure) {
                CommandContext context(units, output, interruption);
                return ExitCode(line.command->Run(context));
            }
            if (failure->status == ExitStatus::Refused) {
                return Fail(output, *failure);  // it is there, but wants its token
            }
        }
        return Fail(output, Failure{ExitStatus::PortHeld,
                                    error == EADDRINUSE
                                        ? "UDP port 1202 is held by another program (the window is "
                                          "probably open); only one controller can run at a time"
                                        : std::string("cannot open UDP port 1202: ") +
                                              std::strerror(error)});
    }
    EngineBackEnd units(session);
    CommandContext context(units, output, interruption);
    return ExitCode(line.command->Run(context));
}

}  // namespace quarventa::cli
