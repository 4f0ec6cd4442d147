#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "PanelView.h"
#include "UnitDirectory.h"
#include "engine/UnitLink.h"
#include "protocol/ChannelNames.h"
#include "protocol/FrameHandler.h"
#include "protocol/Ipv4Address.h"
#include "protocol/OutputSettings.h"
#include "protocol/UnitStatus.h"

namespace quarventa::panel {

// The window's side of the link with the target unit: the connection belief, when to poll,
// and what the unit's replies change in the window. The engine's link carries the frames and
// hands over every reply from the target.
class ConnectionMonitor : public UnitExpiryListener {
  public:
    static constexpr const char* kDefaultTarget = "192.168.1.250";
    static constexpr int kPollInterval = 5;  // a poll on every 6th tick
    static constexpr size_t kLastStatusSize = 512;

    // link: follows the target from the first SetTarget on; requests meant for one unit never
    // go to a broadcast address of this machine's networks.
    ConnectionMonitor(PanelView& view, engine::UnitLink& link, UnitDirectory& directory);

    void OnConnect();
    // Ends the connection when the expired unit is the target.
    void ForceDisconnect(protocol::Ipv4Address address) override;
    void OnConnectAck(protocol::Ipv4Address senderAddress);
    // The unit said no, or nothing came back in time: the window says so beside the lamp, and
    // the connection stays as it was.
    void OnConnectRefused(protocol::Ipv4Address senderAddress);
    void OnConnectUnanswered();
    void OnUnitListClick();
    void OnIpFieldChanged();
    void PollStatus();
    // Step 1 of the timer: counts ticks and polls on every 6th while connected.
    void PollStep();
    void OnStatusReply(protocol::StatusPayload payload);
    void ShowStatus(const protocol::UnitStatus& status);
    void ShowSettings(const protocol::OutputSettings& settings);
    void OnNamesReply(protocol::NamesPayload payload);
    void RequestNames();
    void SetChannelCaptions(const protocol::ChannelNames& names);

    // The directory stored a report in the slot: when it is the target's unit heard at a new
    // address, the target follows it there. Returns true when the target moved.
    bool OnUnitStored(int slot);

    // Sends nothing while the target is not the address of one unit.
    engine::UnitLink& Link() { return m_link; }
    bool TargetIsSingleUnit() const { return m_link.ReachesOneUnit(); }
    // Makes the IP control's address the target (start-up with a saved address).
    void TakeTargetFromIpControl();
    // The target's address, 0.0.0.0 when its text resolves to none. Resolved once, when the
    // target changes.
    protocol::Ipv4Address ResolvedTarget() const { return m_resolvedTarget; }

    bool IsConnected() const { return m_connected; }
    // Lit while connected to the address of one unit, which is polled.
    bool LampLit() const { return m_connected && TargetIsSingleUnit(); }
    const std::string& TargetAddress() const { return m_targetAddress; }
    bool SettingsPending() const { return m_settingsPending; }
    int PollTicks() const { return m_pollTicks; }
    protocol::ChannelNames& ChannelNames() { return m_channelNames; }
    const protocol::ChannelNames& ChannelNames() const { return m_channelNames; }
    const std::array<uint8_t, kLastStatusSize>& LastStatus() const { return m_lastStatus; }

  private:
    // A unit is told apart by its identity and its MAC together.
    struct UnitKey {
        std::array<uint8_t, 12> identity{};
        std::array<uint8_t, 6> mac{};
        bool operator==(const UnitKey&) const = default;
    };
    static UnitKey KeyOf(const protocol::UnitInfo& slot);

    void ClearDisplays();
    // Until a connection brings the unit's values again.
    void ShowNothingLive();
    void ShowLamp();
    void SetTarget(std::string address);
    // The target's unit is the listed one at its address, if any.
    void RememberUnitAt(protocol::Ipv4Address address);
    void FollowTo(protocol::Ipv4Address address);

    PanelView& m_view;
    engine::UnitLink& m_link;
    UnitDirectory& m_directory;
    bool m_connected = false;
    std::string m_targetAddress = kDefaultTarget;
    protocol::Ipv4Address m_resolvedTarget;
    std::optional<UnitKey> m_targetUnit;
    bool m_settingsPending = false;
    protocol::ChannelNames m_channelNames = protocol::ChannelNames::Defaults();
    std::array<uint8_t, kLastStatusSize> m_lastStatus{};
    int m_pollTicks = 0;
};

}  // namespace quarventa::panel
