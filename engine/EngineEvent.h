#pragma once

#include <cstdint>
#include <optional>

#include "JobStep.h"
#include "StatusReply.h"
#include "UnitRegistry.h"
#include "protocol/ChannelNames.h"
#include "protocol/Ipv4Address.h"
#include "protocol/UnitInfo.h"

namespace quarventa::engine {

enum class EventKind : uint8_t {
    // From the registry.
    UnitHeard,  // new, saying something new, or heard again after going stale
    UnitStale,
    UnitLost,
    UnitMoved,  // previous holds the old address
    // From the status and names replies of watched units; the first after a watch begins too.
    // StatusChanged: any byte of the status reply, or the first reply after the unit was
    // silent; before the kinds below that say what changed.
    StatusChanged,
    ChannelsChanged,
    DelaysChanged,
    PowerUpChanged,
    NamesChanged,
    UnitSilent,     // a watched unit left the policy's tries of polls unanswered
    UnitAnswering,  // and answered again
    // A job's step, or its end (job says which).
    JobProgress,
};

struct Event {
    // One more than the event before, from 1.
    uint64_t sequence = 0;
    EventKind kind = EventKind::UnitHeard;
    protocol::Ipv4Address address;
    protocol::Ipv4Address previous;
    // The registry's events: the unit's slot and record, and what the report did.
    int slot = -1;
    protocol::UnitInfo unit;
    ReportChange change = ReportChange::NotInUse;
    // It was stale and is heard again.
    bool freshAgain = false;
    // The reply behind a watched unit's change.
    std::optional<StatusReply> status;
    std::optional<protocol::ChannelNames> names;
    // JobProgress: the job, its step or its end; address is the job's unit.
    std::optional<JobReport> job;
};

}  // namespace quarventa::engine
