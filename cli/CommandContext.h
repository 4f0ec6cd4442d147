#pragma once

#include <optional>
#include <string>

#include "ExitStatus.h"
#include "Interruption.h"
#include "Output.h"
#include "Session.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::cli {

// What every command works with: the session to the units, where its results go, Ctrl+C.
class CommandContext {
  public:
    CommandContext(Session& session, Output& output, Interruption& interruption)
        : m_session(session), m_output(output), m_interruption(interruption) {}

    Session& Units() { return m_session; }
    Output& Out() { return m_output; }
    Interruption& Interrupt() { return m_interruption; }

    // Reports the failure on stderr and as the document's error, and ends the command with it.
    ExitStatus Finish(Json& document, const std::optional<Failure>& failure);

  private:
    Session& m_session;
    Output& m_output;
    Interruption& m_interruption;
};

}  // namespace quarventa::cli
