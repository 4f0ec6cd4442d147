#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "JobOrder.h"
#include "JobStep.h"
#include "UnitRequest.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::engine {

// Why a job failed: the request that did not go through, kept whole so that a front end can
// choose its own exit status, and the message every front end gives it.
struct JobFailure {
    RequestResult result;
    // The step's channel and state; channel 0: the status read that opens the job.
    int channel = 0;
    bool on = false;
    std::string message;
};

// A job as it stands: running, or one of the last ended ones.
struct JobStatus {
    JobId id = 0;
    protocol::Ipv4Address unit;
    // Its kind, unit and waits; the policy is filled in with the one it runs by.
    JobOrder order;
    JobState state = JobState::Running;
    // In order, switched and confirmed or skipped; a skipped channel is listed once the job
    // has come to it.
    std::vector<JobStep> steps;
    // Asked to stop and waiting for the step under way.
    bool stopRequested = false;
    // Stopped: the channel of the last step switched; none when it stopped before the first.
    std::optional<int> stoppedAfter;
    std::optional<JobFailure> failure;
    // What the unit showed last.
    std::optional<StatusReply> status;
    Clock::TimePoint started{};
    // Zero while running.
    Clock::TimePoint ended{};

    std::vector<int> SkippedChannels() const {
        std::vector<int> skipped;
        for (const JobStep& step : steps) {
            if (step.skipped) skipped.push_back(step.channel);
        }
        return skipped;
    }
};

}  // namespace quarventa::engine
