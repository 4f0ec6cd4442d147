#pragma once

#include <optional>
#include <string>

#include "ExitStatus.h"
#include "Interruption.h"
#include "Output.h"
#include "UnitBackEnd.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::cli {

// What every command works with: the units (directly or through a server), where its results go,
// Ctrl+C.
class CommandContext {
  public:
    CommandContext(UnitBackEnd& units, Output& output, Interruption& interruption)
        : m_units(units), m_output(output), m_interruption(interruption) {}

    UnitBackEnd& Units() { return m_units; }
    Output& Out() { return m_output; }
    Interruption& Interrupt() { return m_interruption; }

    // Reports the failure on stderr and as the document's error, and ends the command with it.
    ExitStatus Finish(Json& document, const std::optional<Failure>& failure);

  private:
    UnitBackEnd& m_units;
    Output& m_output;
    Interruption& m_interruption;
};

}  // namespace quarventa::cli
