#pragma once

#include <optional>
#include <string>

#include "ExitStatus.h"
#include "engine/UnitRequest.h"
#include "protocol/LocalInterfaces.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace quarventa::cli {

class CommandContext;
class Interruption;
class Output;

// One subcommand of quarventa-cli: the words and options it takes, the usage errors they can
// hold, and its work. Each is a class of its own in commands/, listed in CommandTable.
class CliCommand {
  public:
    virtual ~CliCommand() = default;

    // Adds the subcommand to the program's parser, its options bound to members of this object.
    virtual CLI::App* Declare(CLI::App& program) = 0;
    // The program's --token-file (given before the command's name); serve takes it as its own
    // when it was given none, so that a token file never goes unused by the one that guards.
    virtual void TakeTokenFile(const std::string& /*path*/) {}
    // After parsing: every usage error its words can hold, found before anything is sent.
    virtual std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) = 0;
    // The work against the units, through a started session.
    virtual ExitStatus Run(CommandContext& context) = 0;
    // A command that drives the engine from a thread of its own (serve) runs here instead of
    // Run, before any session has bound the units' port; none for the others.
    virtual std::optional<ExitStatus> RunOwnEngine(const protocol::LocalInterfaces& /*interfaces*/,
                                                   const engine::RetryPolicy& /*policy*/,
                                                   Output& /*output*/,
                                                   Interruption& /*interruption*/) {
        return std::nullopt;
    }
};

}  // namespace quarventa::cli
