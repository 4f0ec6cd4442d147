#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Clock.h"
#include "JobHost.h"
#include "JobOrder.h"
#include "JobStatus.h"
#include "JobStep.h"
#include "StatusReply.h"
#include "UnitRequest.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::engine {

// Called on the engine's thread for each step of the job and once at its end, never from
// inside Start or Stop.
using JobObserver = std::function<void(const JobReport&)>;

enum class JobRefusal : uint8_t {
    None,
    UnitBusy,    // that unit has a job running
    NotOneUnit,  // the address is not one unit's (broadcast, multicast, 0.0.0.0)
    BadChannel,  // a cycle's channel outside 1..8
};

struct JobStart {
    JobId id = 0;  // 0 when refused
    JobRefusal refusal = JobRefusal::None;

    explicit operator bool() const { return refusal == JobRefusal::None; }
};

// The procedures that take several steps (a sequence, a cycle, all off), one job per unit at a
// time, each step a switch the engine confirms from the unit's status as it confirms any
// switch. Never blocks: its waits are part of the engine's NextDue and run in its RunDue, and
// its requests are the engine's, so every front end drives it as it drives the engine. Each
// step and each end goes to the job's observer and out as an engine event of kind JobProgress.
class JobRunner {
  public:
    // Ended jobs kept for Find, the oldest forgotten first.
    static constexpr size_t kKeptJobs = 64;

    explicit JobRunner(JobHost& host) : m_host(host) {}
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // The job's first request (the unit's status, which decides the plan) goes out at once.
    JobStart Start(protocol::Ipv4Address unit, const JobOrder& order, JobObserver observer = {});
    // The job stops between steps: at once while it waits, after the switch under way
    // otherwise (when no step is left to send then, it has completed). False when no job of
    // that id runs.
    bool Stop(JobId id);
    // A running job or one of the last kKeptJobs ended ones.
    std::optional<JobStatus> Find(JobId id) const;
    // The job running on the unit, if any.
    std::optional<JobId> RunningOn(protocol::Ipv4Address unit) const;
    // The running jobs and the kept ended ones, by id.
    std::vector<JobStatus> All() const;

    // The engine calls these: when the next wait ends, and run the waits that have.
    std::optional<Clock::TimePoint> NextDue() const;
    void RunDue(Clock::TimePoint now);
    // Hands the reports made since to the observers; the engine calls it where it calls the
    // completions.
    void Deliver();
    bool HasReports() const { return !m_reports.empty(); }

  private:
    struct Planned {
        int channel = 0;
        bool on = false;
        bool skipped = false;
        std::chrono::milliseconds wait{0};
    };
    struct Job {
        JobStatus status;
        JobObserver observer;
        std::vector<Planned> plan;
        size_t next = 0;  // the plan's next step
        // Waiting to send plan[next] at due; none while a request is out.
        std::optional<Clock::TimePoint> due;
    };

    JobRefusal Refusal(protocol::Ipv4Address unit, const JobOrder& order) const;
    static std::vector<Planned> Plan(const JobOrder& order, const StatusReply& before);
    Job* Running(JobId id);
    void Opened(JobId id, const RequestResult& result);
    void Switched(JobId id, const RequestResult& result);
    // Records the skipped steps from next on, then waits for the next one to send, or ends.
    void Advance(Job& job);
    void Send(Job& job);
    void Fail(Job& job, const RequestResult& result, int channel, bool on);
    // The job leaves the running ones: no use of it after.
    void End(Job& job, JobState state);
    void Report(const Job& job, std::optional<JobStep> step);

    JobHost& m_host;
    JobId m_lastId = 0;
    std::map<JobId, Job> m_running;
    std::deque<JobStatus> m_ended;
    std::vector<std::pair<JobObserver, JobReport>> m_reports;
};

}  // namespace quarventa::engine
