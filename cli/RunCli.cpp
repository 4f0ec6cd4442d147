#include "RunCli.h"

#include <cerrno>
#include <cstdio>

#include "CommandContext.h"
#include "CommandLine.h"
#include "CommandTable.h"
#include "Interruption.h"
#include "Output.h"
#include "ProcessSetup.h"
#include "Session.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/SocketLibrary.h"
#include "protocol/UdpTransport.h"

namespace quarventa::cli {

namespace {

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
    PrepareProcess();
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
    if (const auto failure = line.command->Check(interfaces)) {
        return Fail(output, *failure);
    }

    Interruption interruption;
    if (const auto status =
            line.command->RunOwnEngine(interfaces, line.policy, output, interruption)) {
        return ExitCode(*status);
    }
    protocol::UdpTransport transport;
    Session session(transport, interfaces, interruption, line.policy);
    if (!session.Start()) {
        const int error = transport.BindError();
        return Fail(output, Failure{ExitStatus::PortHeld,
                                    error == EADDRINUSE
                                        ? "UDP port 1202 is held by another program (the window is "
                                          "probably open); only one controller can run at a time"
                                        : std::string("cannot open UDP port 1202: ") +
                                              protocol::SocketErrorText(error)});
    }
    CommandContext context(session, output, interruption);
    return ExitCode(line.command->Run(context));
}

}  // namespace quarventa::cli
