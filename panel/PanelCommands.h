#pragma once

#include "ConnectionMonitor.h"
#include "PanelView.h"
#include "SystemParams.h"
#include "engine/DelayRange.h"
#include "protocol/ChannelNames.h"
#include "protocol/OutputSettings.h"

namespace quarventa::panel {

// An arrow of a delay's spin control; the panel decides how far a step goes.
enum class SpinDirection { Up, Down };

// The operator's commands to the connected unit. Each needs the connection; without it the
// operator is told so and nothing is stored or sent.
class PanelCommands {
  public:
    static constexpr int kMaxDelaySeconds = engine::kMaxDelaySeconds;

    PanelCommands(PanelView& view, ConnectionMonitor& monitor, SystemParams& params);

    void OnChannelButton(int channel);
    // One step per call: up by one second to kMaxDelaySeconds, down by one to 0.
    void OnDelaySpin(int index, SpinDirection direction);
    void OnSubmitDelays();
    void OnSubmitPowerUp();
    void OnEditNames();
    void SendChannelNames(const protocol::ChannelNames& names);

    const protocol::DelayEntries& DelayEntries() const { return m_delayEntries; }

  private:
    bool PassesConnectionGuard();

    PanelView& m_view;
    ConnectionMonitor& m_monitor;
    SystemParams& m_params;
    protocol::DelayEntries m_delayEntries{};
};

}  // namespace quarventa::panel
