#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "StatusReply.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::engine {

using JobId = uint64_t;

enum class JobState : uint8_t {
    Running,    // also while a stop waits for the step under way
    Completed,  // every step done or skipped
    Stopped,    // asked to stop, between two steps
    Failed,     // a request of the job was not answered or the unit did not show the switch
};

// One channel of a job, switched and confirmed from the unit's status, or skipped.
struct JobStep {
    int channel = 0;  // 1..8
    bool on = false;
    // Already in that state: nothing sent, no wait.
    bool skipped = false;
    // How long the job waited before sending it.
    std::chrono::milliseconds waited{0};
};

// What a job's observer and its JobProgress events are told: a step (state Running), or the
// end (the final state, no step).
struct JobReport {
    JobId job = 0;
    protocol::Ipv4Address unit;
    JobState state = JobState::Running;
    std::optional<JobStep> step;
    // The end of a stopped job: the channel of the last step sent; none when it stopped before
    // the first.
    std::optional<int> stoppedAfter;
    // The end of a failed job: why, in the words every front end gives it.
    std::string failure;
    // What the unit showed last: after the step, or at the end.
    std::optional<StatusReply> status;
};

}  // namespace quarventa::engine
