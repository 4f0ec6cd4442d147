#include "JobJson.h"

namespace quarventa::server {

namespace {

double Seconds(std::chrono::milliseconds length) {
    return static_cast<double>(length.count()) / 1000;
}

Json StepJson(const engine::JobStep& step) {
    return {{"channel", step.channel},
            {"on", step.on},
            {"skipped", step.skipped},
            {"waitedSeconds", Seconds(step.waited)}};
}

Json ChannelsJson(const engine::StatusReply& status) {
    Json channels = Json::array();
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        channels.push_back(status.status.IsChannelOn(channel));
    }
    return channels;
}

}  // namespace

const char* JobStateName(engine::JobState state) {
    switch (state) {
        case engine::JobState::Running:
            return "running";
        case engine::JobState::Completed:
            return "completed";
        case engine::JobState::Stopped:
            return "stopped";
        case engine::JobState::Failed:
            return "failed";
    }
    return "running";
}

std::string JobUrl(engine::JobId id) {
    return "/api/v1/jobs/" + std::to_string(id);
}

Json JobJson(const engine::JobStatus& job, engine::Clock::TimePoint now) {
    Json out;
    out["id"] = job.id;
    out["url"] = JobUrl(job.id);
    out["unit"] = job.unit.ToDotted();
    switch (job.order.kind) {
        case engine::JobKind::Sequence:
            out["kind"] = "sequence";
            out["direction"] = job.order.on ? "on" : "off";
            out["step"] = job.order.step ? Json(Seconds(*job.order.step)) : Json(nullptr);
            break;
        case engine::JobKind::Cycle:
            out["kind"] = "cycle";
            out["channel"] = job.order.channel;
            out["offSeconds"] = Seconds(job.order.offTime);
            break;
        case engine::JobKind::AllOff:
            out["kind"] = "allOff";
            break;
    }
    out["state"] = JobStateName(job.state);
    out["stopRequested"] = job.stopRequested;
    Json steps = Json::array();
    for (const engine::JobStep& step : job.steps) steps.push_back(StepJson(step));
    out["steps"] = std::move(steps);
    out["skipped"] = job.SkippedChannels();
    out["stoppedAfter"] = job.stoppedAfter ? Json(*job.stoppedAfter) : Json(nullptr);
    out["failure"] = job.failure ? Json(job.failure->message) : Json(nullptr);
    // The word an error answer would carry: the unit fell silent, or does not show the switch.
    const bool refused = job.failure && (job.failure->result.outcome == engine::Outcome::NotShown ||
                                         job.failure->result.outcome == engine::Outcome::Refused);
    out["failureCode"] =
        !job.failure ? Json(nullptr) : Json(refused ? "unit-refused" : "unit-silent");
    out["channels"] = job.status ? ChannelsJson(*job.status) : Json(nullptr);
    const auto end = job.state == engine::JobState::Running ? now : job.ended;
    out["seconds"] =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - job.started).count()) /
        1000;
    return out;
}

Json JobReportJson(const engine::JobReport& report) {
    Json out;
    out["id"] = report.job;
    out["url"] = JobUrl(report.job);
    out["state"] = JobStateName(report.state);
    out["step"] = report.step ? StepJson(*report.step) : Json(nullptr);
    out["stoppedAfter"] = report.stoppedAfter ? Json(*report.stoppedAfter) : Json(nullptr);
    out["failure"] = report.failure.empty() ? Json(nullptr) : Json(report.failure);
    out["channels"] = report.status ? ChannelsJson(*report.status) : Json(nullptr);
    return out;
}

}  // namespace quarventa::server
