#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ConnectionMonitor.h"
#include "PanelView.h"
#include "engine/Engine.h"
#include "engine/JobRunner.h"

namespace quarventa::panel {

// The window's sequences and all-off for the connected unit: the engine's jobs (the unit's own
// delays, each step confirmed from its status), one at a time, their progress said in the line
// beside the lamp while the polls show it on the channel buttons. Anything else the operator
// sends to the unit waits until the job has stopped between two steps.
class PanelJobs {
  public:
    static constexpr const char* kAllOffQuestion = "Switch off every channel that is on?";

    PanelJobs(PanelView& view, engine::Engine& engine, const ConnectionMonitor& monitor);
    ~PanelJobs();
    PanelJobs(const PanelJobs&) = delete;
    PanelJobs& operator=(const PanelJobs&) = delete;

    void StartSequence(bool on);
    // After the operator's Yes.
    void AllOff();
    // Between steps; the line says where it stopped.
    void Stop();
    bool Running() const { return m_running.has_value(); }

    // Does what the operator asked at once while no job runs; otherwise stops the job first and
    // does it from the event loop once the job has stopped.
    void AfterTheJob(std::function<void()> action);
    // The unit was lost or the window closes: stopped, and nothing that waited for it is done.
    void Abandon();

  private:
    bool Start(const engine::JobOrder& order);
    void OnReport(const engine::JobReport& report);
    std::string Title() const;

    PanelView& m_view;
    engine::Engine& m_engine;
    const ConnectionMonitor& m_monitor;
    std::optional<engine::JobId> m_running;
    engine::JobKind m_kind = engine::JobKind::Sequence;
    bool m_on = true;
    std::vector<std::function<void()>> m_waiting;
};

}  // namespace quarventa::panel
