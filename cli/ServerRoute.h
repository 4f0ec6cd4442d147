#pragma once

#include <optional>

#include "CommandLine.h"
#include "Interruption.h"
#include "Output.h"
#include "protocol/LocalInterfaces.h"

namespace quarventa::cli {

// The command through a running control server, where this build has the server's client.
// portHeld false: before binding UDP 1202, through the server --server names, if any (and the
// token file checked whenever one is given). portHeld true: UDP 1202 is held, through a server
// at its default address if one answers there. The command's exit code, or none when it is to
// speak to the units itself (or fail as the port is held).
std::optional<int> RunThroughServer(const CommandLine& line,
                                    const protocol::LocalInterfaces& interfaces, Output& output,
                                    Interruption& interruption, bool portHeld);

// Before any command document exists: stderr as always, and with --json a document on stdout
// that holds only the error.
int FailBeforeCommand(Output& output, const Failure& failure);

}  // namespace quarventa::cli
