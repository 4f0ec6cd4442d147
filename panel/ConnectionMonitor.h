#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FrameSender.h"
#include "PanelView.h"
#include "UnitDirectory.h"
#include "protocol/ChannelNames.h"
#include "protocol/Frame.h"
#include "protocol/FrameHandler.h"
#include "protocol/LocalInterfaces.h"

namespace quarventa::panel {

// Told on the UI thread whenever the target changes, with its address as the dispatcher
// compares it (network order, 0 when unresolvable).
class TargetListener {
  public:
    virtual ~TargetListener() = default;
    virtual void OnTargetChanged(uint32_t resolvedAddress) = 0;
};

// The link with the target unit: the connection belief, the status poll and what the unit's
// replies change in the window.
class ConnectionMonitor : public UnitExpiryListener {
  public:
    static constexpr const char* kDefaultTarget = "192.168.1.250";
    static constexpr int kPollInterval = 5;  // a poll on every 6th tick
    static constexpr size_t kLastStatusSize = 512;

    // interfaces: this machine's networks, kept current by the owner; requests meant for one
    // unit never go to one of their broadcast addresses.
    ConnectionMonitor(PanelView& view, FrameSender& sender, UnitDirectory& directory, int port,
                      const protocol::LocalInterfaces& interfaces);

    void OnConnect();
    // Ends the connection when the expired unit is the target.
    void ForceDisconnect(uint32_t address) override;
    void OnConnectAck(uint32_t senderAddress);
    void OnUnitListClick();
    void OnIpFieldChanged();
    void PollStatus();
    // Step 1 of the timer: counts ticks and polls on every 6th while connected.
    void PollStep();
    void OnStatusReply(protocol::StatusPayload payload);
    void DecodeStatus(const uint8_t* block, size_t length);
    void DecodeSettings(const uint8_t* block, size_t length);
    void OnNamesReply(protocol::NamesPayload payload);
    void RequestNames();
    void SetChannelCaptions(const protocol::ChannelNames& names);

    // The directory stored a report in the slot: when it is the target's unit heard at a new
    // address, the target follows it there. Returns true when the target moved.
    bool OnUnitStored(int slot);

    // Sends nothing when the target is not the address of one unit.
    void SendToTarget(const protocol::Frame& frame);
    bool TargetIsSingleUnit() const;
    // Makes the IP control's address the target (start-up with a saved address).
    void TakeTargetFromIpControl();
    // The target's address as the dispatcher compares it: network order, 0 when unresolvable.
    // Resolved once, when the target changes.
    uint32_t ResolvedTarget() const { return m_resolvedTarget; }
    // Told at once of the current target, then of every change.
    void SetTargetListener(TargetListener* listener);

    bool IsConnected() const { return m_connected; }
    const std::string& TargetAddress() const { return m_targetAddress; }
    bool SettingsPending() const { return m_settingsPending; }
    int PollTicks() const { return g_pollTicks; }
    protocol::ChannelNames& ChannelNames() { return m_channelNames; }
    const protocol::ChannelNames& ChannelNames() const { return m_channelNames; }
    const std::array<uint8_t, kLastStatusSize>& LastStatus() const { return g_lastStatus; }

  private:
    // A unit is told apart by its identity and its MAC together.
    struct UnitKey {
        std::array<uint8_t, 12> identity{};
        std::array<uint8_t, 6> mac{};
        bool operator==(const UnitKey&) const = default;
    };
    static UnitKey KeyOf(const protocol::UnitInfo& slot);

    void ClearDisplays();
    void SetTarget(std::string address);
    // The target's unit is the listed one at its address, if any.
    void RememberUnitAt(uint32_t address);
    void FollowTo(uint32_t address);

    PanelView& m_view;
    FrameSender& m_sender;
    UnitDirectory& m_directory;
    int m_port;
    const protocol::LocalInterfaces& m_interfaces;
    bool m_connected = false;
    std::string m_targetAddress = kDefaultTarget;
    uint32_t m_resolvedTarget = 0;
    TargetListener* m_targetListener = nullptr;
    std::optional<UnitKey> m_targetUnit;
    bool m_settingsPending = false;
    protocol::ChannelNames m_channelNames = protocol::ChannelNames::Defaults();
    std::array<uint8_t, kLastStatusSize> g_lastStatus{};
    int g_pollTicks = 0;
};

}  // namespace quarventa::panel
