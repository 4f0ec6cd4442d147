#include "PanelJobs.h"

#include <utility>

namespace quarventa::panel {

using engine::JobState;

PanelJobs::PanelJobs(PanelView& view, engine::Engine& engine, const ConnectionMonitor& monitor)
    : m_view(view), m_engine(engine), m_monitor(monitor) {}

PanelJobs::~PanelJobs() {
    Abandon();
}

void PanelJobs::StartSequence(bool on) {
    Start(engine::SequenceJob(on));
}

void PanelJobs::AllOff() {
    Start(engine::AllOffJob());
}

bool PanelJobs::Start(const engine::JobOrder& order) {
    if (!m_monitor.LampLit()) {
        m_view.ShowMessage("Please connect machine first!", "Warning");
        return false;
    }
    if (m_running) {
        return false;  // one at a time; the menu says so by its state
    }
    const engine::JobStart started =
        m_engine.Jobs().Start(m_monitor.ResolvedTarget(), order,
                              [this](const engine::JobReport& report) { OnReport(report); });
    if (!started) {
        return false;
    }
    m_running = started.id;
    m_kind = order.kind;
    m_on = order.on;
    m_view.SetConnectionNotice(Title() + ": starting");
    m_engine.RunDue();
    return true;
}

void PanelJobs::Stop() {
    if (m_running && m_engine.Jobs().Stop(*m_running)) {
        m_view.SetConnectionNotice(Title() + ": stopping");
    }
}

void PanelJobs::AfterTheJob(std::function<void()> action) {
    if (!m_running) {
        action();
        return;
    }
    m_waiting.push_back(std::move(action));
    Stop();
}

void PanelJobs::Abandon() {
    m_waiting.clear();
    if (m_running) {
        m_engine.Jobs().Stop(*m_running);
    }
}

std::string PanelJobs::Title() const {
    if (m_kind == engine::JobKind::AllOff) return "All off";
    return m_on ? "Sequence on" : "Sequence off";
}

namespace {

std::string StepText(const engine::JobStep& step) {
    const std::string state = step.on ? "on" : "off";
    return "channel " + std::to_string(step.channel) + (step.skipped ? " already " : " ") + state;
}

std::string EndText(const engine::JobReport& report) {
    switch (report.state) {
        case JobState::Completed:
            return "done";
        case JobState::Stopped:
            return report.stoppedAfter
                       ? "stopped after channel " + std::to_string(*report.stoppedAfter)
                       : "stopped before the first step";
        case JobState::Failed:
            return report.failure;
        case JobState::Running:
            break;
    }
    return {};
}

}  // namespace

void PanelJobs::OnReport(const engine::JobReport& report) {
    if (!m_running || report.job != *m_running) {
        return;
    }
    if (report.state == JobState::Running) {
        if (report.step) {
            m_view.SetConnectionNotice(Title() + ": " + StepText(*report.step));
        }
        return;
    }
    m_running.reset();
    m_view.SetConnectionNotice(Title() + ": " + EndText(report));
    // From the event loop: what waited may open a message, which must not run inside a drain.
    for (auto& action : std::exchange(m_waiting, {})) {
        m_view.RunLater(std::move(action));
    }
}

}  // namespace quarventa::panel
