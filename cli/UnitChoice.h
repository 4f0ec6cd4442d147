#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "UnitBackEnd.h"
#include "engine/UnitSelector.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/UnitInfo.h"

namespace quarventa::cli {

// A unit to work on: where it answers, and its report when a discovery brought one.
struct Target {
    protocol::Ipv4Address address;
    std::optional<protocol::UnitInfo> report;
};

// The units a command names (UNIT... or --all), checked when the words are taken and found on
// the network when the command runs.
class UnitChoice {
  public:
    // UNIT... from the words, or every unit a discovery finds when all (only where allowAll).
    std::optional<Failure> TakeUnits(const std::string& command,
                                     const std::vector<std::string>& words, bool allowAll, bool all,
                                     const protocol::LocalInterfaces& interfaces);
    // The one UNIT first of the words, which keep the rest.
    std::optional<Failure> TakeOneUnit(const std::string& command, std::vector<std::string>& words,
                                       const protocol::LocalInterfaces& interfaces);

    // The units named, in the order given (--all: by address); a failure when one cannot be
    // found or named unambiguously. reportsNeeded: each must have answered a discovery.
    std::optional<Failure> Find(UnitBackEnd& units, bool reportsNeeded,
                                std::vector<Target>& targets) const;

  private:
    std::vector<engine::UnitSelector> m_units;
    bool m_all = false;
};

}  // namespace quarventa::cli
