#include "JobRunner.h"

#include <algorithm>

#include "DelayRange.h"
#include "FailureMessages.h"
#include "protocol/OutputSettings.h"

namespace quarventa::engine {

namespace {

using std::chrono::milliseconds;

// A wait is what a unit's delay may be: 0 to 300 s.
milliseconds Clamped(milliseconds wait) {
    return std::clamp(wait, milliseconds(kMinDelaySeconds * 1000),
                      milliseconds(kMaxDelaySeconds * 1000));
}

milliseconds DelayOf(const StatusReply& status, int channel) {
    return milliseconds(int64_t{status.settings.delays[protocol::ChannelSlot(channel)].seconds} *
                        1000);
}

// A sequence on goes up from channel 1, everything else comes down from channel 8.
int ChannelAt(size_t index, bool upwards) {
    const int i = static_cast<int>(index);
    return upwards ? i + 1 : protocol::kChannelCount - i;
}

// Where a stopped job stopped: after the last channel it switched, if any.
std::optional<int> LastSwitched(const JobStatus& status) {
    const auto last = std::find_if(status.steps.rbegin(), status.steps.rend(),
                                   [](const JobStep& step) { return !step.skipped; });
    return last == status.steps.rend() ? std::nullopt : std::optional<int>(last->channel);
}

Request SwitchRequest(const RetryPolicy& policy, int channel, bool on) {
    Request request;
    request.kind = RequestKind::Switch;
    request.policy = policy;
    request.channel = channel;
    request.on = on;
    return request;
}

}  // namespace

JobStart JobRunner::Start(protocol::Ipv4Address unit, const JobOrder& order, JobObserver observer) {
    if (const JobRefusal refusal = Refusal(unit, order); refusal != JobRefusal::None) {
        return {0, refusal};
    }
    const JobId id = ++m_lastId;
    Job job;
    job.status.id = id;
    job.status.unit = unit;
    job.status.order = order;
    job.status.order.policy = order.policy.value_or(m_host.Policy());
    job.status.started = m_host.Now();
    job.observer = std::move(observer);
    Request read;
    read.kind = RequestKind::ReadStatus;
    read.policy = *job.status.order.policy;
    m_running.emplace(id, std::move(job));
    m_host.Submit(unit, read, [this, id](const RequestResult& result) { Opened(id, result); });
    return {id, JobRefusal::None};
}

bool JobRunner::Stop(JobId id) {
    Job* job = Running(id);
    if (!job) {
        return false;
    }
    job->status.stopRequested = true;
    if (job->due) {
        // Between two steps now; otherwise once the request under way is over.
        End(*job, JobState::Stopped);
    }
    return true;
}

std::optional<JobStatus> JobRunner::Find(JobId id) const {
    if (const auto at = m_running.find(id); at != m_running.end()) {
        return at->second.status;
    }
    const auto ended = std::find_if(m_ended.begin(), m_ended.end(),
                                    [id](const JobStatus& status) { return status.id == id; });
    if (ended == m_ended.end()) {
        return std::nullopt;
    }
    return *ended;
}

std::optional<JobId> JobRunner::RunningOn(protocol::Ipv4Address unit) const {
    for (const auto& [id, job] : m_running) {
        if (job.status.unit == unit) return id;
    }
    return std::nullopt;
}

std::vector<JobStatus> JobRunner::All() const {
    std::vector<JobStatus> all(m_ended.begin(), m_ended.end());
    for (const auto& [id, job] : m_running) all.push_back(job.status);
    std::sort(all.begin(), all.end(),
              [](const JobStatus& a, const JobStatus& b) { return a.id < b.id; });
    return all;
}

std::optional<Clock::TimePoint> JobRunner::NextDue() const {
    std::optional<Clock::TimePoint> due;
    for (const auto& [id, job] : m_running) {
        if (job.due) due = due ? std::min(*due, *job.due) : *job.due;
    }
    return due;
}

void JobRunner::RunDue(Clock::TimePoint now) {
    // Sending only makes a request: no job ends or starts during the walk.
    for (auto& [id, job] : m_running) {
        if (job.due && *job.due <= now) {
            job.due.reset();
            Send(job);
        }
    }
}

void JobRunner::Deliver() {
    // An observer may start or stop jobs: their reports wait for the next turn.
    auto reports = std::move(m_reports);
    m_reports.clear();
    for (const auto& [observer, report] : reports) observer(report);
}

JobRefusal JobRunner::Refusal(protocol::Ipv4Address unit, const JobOrder& order) const {
    if (order.kind == JobKind::Cycle &&
        (order.channel < 1 || order.channel > protocol::kChannelCount)) {
        return JobRefusal::BadChannel;
    }
    if (!m_host.IsSingleUnitAddress(unit)) {
        return JobRefusal::NotOneUnit;
    }
    return RunningOn(unit) ? JobRefusal::UnitBusy : JobRefusal::None;
}

std::vector<JobRunner::Planned> JobRunner::Plan(const JobOrder& order, const StatusReply& before) {
    // A channel already in the wanted state is skipped: no wait, nothing sent.
    const auto planned = [&](int channel, bool on, milliseconds wait) {
        const bool there = before.status.IsChannelOn(channel) == on;
        return Planned{channel, on, there, there ? milliseconds(0) : Clamped(wait)};
    };
    std::vector<Planned> plan;
    switch (order.kind) {
        case JobKind::Sequence:
            for (size_t i = 0; i < protocol::kChannelCount; ++i) {
                const int channel = ChannelAt(i, order.on);
                plan.push_back(
                    planned(channel, order.on, order.step.value_or(DelayOf(before, channel))));
            }
            break;
        case JobKind::AllOff:
            for (size_t i = 0; i < protocol::kChannelCount; ++i) {
                plan.push_back(planned(ChannelAt(i, false), false, milliseconds(0)));
            }
            break;
        case JobKind::Cycle:
            plan.push_back(planned(order.channel, false, milliseconds(0)));
            // Off for the whole off-time, also when it was off already.
            plan.push_back(Planned{order.channel, true, false, Clamped(order.offTime)});
            break;
    }
    return plan;
}

JobRunner::Job* JobRunner::Running(JobId id) {
    const auto at = m_running.find(id);
    return at == m_running.end() ? nullptr : &at->second;
}

void JobRunner::Opened(JobId id, const RequestResult& result) {
    Job* job = Running(id);
    if (!job) {
        return;
    }
    if (result.outcome != Outcome::Done || !result.status) {
        Fail(*job, result, 0, false);
        return;
    }
    job->status.status = result.status;
    job->plan = Plan(job->status.order, *result.status);
    Advance(*job);
}

void JobRunner::Switched(JobId id, const RequestResult& result) {
    Job* job = Running(id);
    if (!job) {
        return;
    }
    const Planned step = job->plan[job->next];
    if (result.status) {
        job->status.status = result.status;
    }
    if (result.outcome != Outcome::Done) {
        Fail(*job, result, step.channel, step.on);
        return;
    }
    const JobStep done{step.channel, step.on, false, step.wait};
    job->status.steps.push_back(done);
    ++job->next;
    Report(*job, done);
    Advance(*job);
}

void JobRunner::Advance(Job& job) {
    for (; job.next < job.plan.size() && job.plan[job.next].skipped; ++job.next) {
        const Planned& step = job.plan[job.next];
        const JobStep skipped{step.channel, step.on, true, milliseconds(0)};
        job.status.steps.push_back(skipped);
        Report(job, skipped);
    }
    if (job.next == job.plan.size()) {
        End(job, JobState::Completed);
    } else if (job.status.stopRequested) {
        End(job, JobState::Stopped);
    } else {
        job.due = m_host.Now() + job.plan[job.next].wait;
    }
}

void JobRunner::Send(Job& job) {
    const Planned& step = job.plan[job.next];
    const JobId id = job.status.id;
    m_host.Submit(job.status.unit, SwitchRequest(*job.status.order.policy, step.channel, step.on),
                  [this, id](const RequestResult& result) { Switched(id, result); });
}

void JobRunner::Fail(Job& job, const RequestResult& result, int channel, bool on) {
    job.status.failure = JobFailure{
        result, channel, on, SwitchFailureMessage(result, *job.status.order.policy, channel, on)};
    End(job, JobState::Failed);
}

void JobRunner::End(Job& job, JobState state) {
    job.due.reset();
    job.status.state = state;
    job.status.ended = m_host.Now();
    if (state == JobState::Stopped) {
        job.status.stoppedAfter = LastSwitched(job.status);
    }
    Report(job, std::nullopt);
    const JobId id = job.status.id;
    m_ended.push_back(std::move(job.status));
    while (m_ended.size() > kKeptJobs) m_ended.pop_front();
    m_running.erase(id);
}

void JobRunner::Report(const Job& job, std::optional<JobStep> step) {
    JobReport report;
    report.job = job.status.id;
    report.unit = job.status.unit;
    report.state = job.status.state;
    report.step = step;
    report.stoppedAfter = job.status.stoppedAfter;
    if (job.status.failure) report.failure = job.status.failure->message;
    report.status = job.status.status;
    Event event;
    event.kind = EventKind::JobProgress;
    event.address = report.unit;
    event.job = report;
    m_host.Emit(std::move(event));
    if (job.observer) {
        m_reports.emplace_back(job.observer, std::move(report));
    }
}

}  // namespace quarventa::engine
