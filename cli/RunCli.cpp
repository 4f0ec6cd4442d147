#include "RunCli.h"

#include <cerrno>
#include <cstdio>

#include "CommandContext.h"
#include "CommandLine.h"
#include "CommandTable.h"
#include "EngineBackEnd.h"
#include "Interruption.h"
#include "Output.h"
#include "ProcessSetup.h"
#include "ServerRoute.h"
#include "Session.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/SocketLibrary.h"
#include "protocol/UdpTransport.h"

namespace quarventa::cli {

int FailBeforeCommand(Output& output, const Failure& failure) {
    output.Error(failure);
    Json document;
    document["error"] = Output::ErrorJson(failure);
    output.Emit(document);
    return ExitCode(failure.status);
}

int RunCli(int argc, const char* const* argv) {
    PrepareProcess();
    const auto commands = MakeCommands();
    const CommandLine line = ParseCommandLine(argc, argv, commands);
    Output output(line.json, stdout, stderr);
    if (!line.help.empty()) {
        std::fputs(line.help.c_str(), stdout);
        return ExitCode(ExitStatus::Done);
    }
    if (line.failure) {
        return FailBeforeCommand(output, *line.failure);
    }
    const protocol::LocalInterfaces interfaces = protocol::SystemInterfaces().Read();
    line.command->TakeTokenFile(line.tokenFile);
    if (const auto failure = line.command->Check(interfaces)) {
        return FailBeforeCommand(output, *failure);
    }

    Interruption interruption;
    if (const auto status =
            line.command->RunOwnEngine(interfaces, line.policy, output, interruption)) {
        return ExitCode(*status);
    }
    if (const auto code = RunThroughServer(line, interfaces, output, interruption, false)) {
        return *code;
    }

    protocol::UdpTransport transport;
    Session session(transport, interfaces, interruption, line.policy);
    if (!session.Start()) {
        const int error = transport.BindError();
        if (error == EADDRINUSE) {
            if (const auto code = RunThroughServer(line, interfaces, output, interruption, true)) {
                return *code;
            }
        }
        return FailBeforeCommand(
            output,
            Failure{ExitStatus::PortHeld,
                    error == EADDRINUSE ? "UDP port 1202 is held by another program (the window is "
                                          "probably open); only one controller can run at a time"
                                        : std::string("cannot open UDP port 1202: ") +
                                              protocol::SocketErrorText(error)});
    }
    EngineBackEnd units(session);
    CommandContext context(units, output, interruption);
    return ExitCode(line.command->Run(context));
}

}  // namespace quarventa::cli
