#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ConnectionMonitor.h"
#include "PanelCommands.h"
#include "PanelView.h"
#include "ParameterFile.h"
#include "SystemParams.h"
#include "UnitDirectory.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/UnitLink.h"
#include "protocol/FrameHandler.h"
#include "protocol/Inbox.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/Transport.h"

namespace quarventa::panel {

// What the main window talks to, on the UI thread. Received datagrams reach it through its
// engine's inbox, which the front end hands to its transport as the sink and drains on the UI
// thread; the engine keeps the units heard and carries the link with the target. The window's
// modal dialogs run nested event loops, so OnTimer and a drain may run again while a handler
// here waits on one.
class PanelCore : public engine::DrainListener, private engine::LinkListener {
  public:
    static constexpr uint16_t kPort = protocol::kUnitPort;
    static constexpr uint8_t kSubmitAckedFlag = 0x20;
    static constexpr uint8_t kClosingFlag = 0x80;

    // Every 20 ticks (1 s) the machine's interfaces are read again when the source says they
    // may have changed: their addresses and broadcast addresses decide what counts as the
    // controller's own datagram and as an address of one unit.
    static constexpr int kInterfaceRefreshTicks = 20;

    // interfaces: where this machine's interfaces are read; the real ones when not given.
    PanelCore(PanelView& view, protocol::DatagramSender& sender);
    PanelCore(PanelView& view, protocol::DatagramSender& sender,
              protocol::InterfaceSource& interfaces);
    PanelCore(const PanelCore&) = delete;
    PanelCore& operator=(const PanelCore&) = delete;

    // The sink for the transport; it knows the awaited units and this machine's addresses.
    protocol::Inbox& Inbox() { return m_engine.Inbox(); }
    const protocol::Inbox& Inbox() const { return m_engine.Inbox(); }
    engine::Engine& Engine() { return m_engine; }

    // The core's share of the window's initialisation, in order: flags and directory cleared,
    // delay edits "0", the parameter file, the saved address, the channel captions.
    void Initialise(std::string_view programDir);
    // Sets the closing bit and saves the parameter file; only the first call does anything.
    void Close();

    // The 50 ms tick.
    void OnTimer();

    void OnConnect() { m_monitor.OnConnect(); }
    void OnUnitListClick() { m_monitor.OnUnitListClick(); }
    bool OnUnitListDblClk() { return m_directory.OnUnitListDblClk(); }
    void OnIpFieldChanged() { m_monitor.OnIpFieldChanged(); }
    void OnChannelButton(int channel) { m_commands.OnChannelButton(channel); }
    void OnDelaySpin(int index, SpinDirection direction) {
        m_commands.OnDelaySpin(index, direction);
    }
    void OnSubmitDelays() { m_commands.OnSubmitDelays(); }
    void OnSubmitPowerUp() { m_commands.OnSubmitPowerUp(); }
    void OnEditNames() { m_commands.OnEditNames(); }

    // The drains of the engine's inbox.
    void OnDrainBegin() override;
    void OnDrainEnd() override;
    void OnActivity() override;
    // A report handed to the engine as if it had come in by the interface.
    void UpdateFromReport(const protocol::UnitInfo& record, protocol::InterfaceIndex arrival);
    void OnReport(protocol::ReportPayload report, protocol::InterfaceIndex arrival);
    // The target's replies, as the link hands them over.
    void OnConnectAck(protocol::Ipv4Address senderAddress);
    void OnStatusReply(protocol::StatusPayload payload);
    void OnNamesReply(protocol::NamesPayload payload);
    void OnSubmitAck();

    // The closing bit (set by Close) and the submit acknowledgement.
    const uint8_t* PanelFlags() const { return &m_panelFlags; }
    bool IsConnected() const { return m_monitor.IsConnected(); }
    const std::string& TargetAddress() const { return m_monitor.TargetAddress(); }
    const UnitDirectory& Directory() const { return m_directory; }
    const ConnectionMonitor& Monitor() const { return m_monitor; }
    const PanelCommands& Commands() const { return m_commands; }
    const SystemParams& Params() const { return m_params; }
    const ParameterFile& ParamFile() const { return m_paramFile; }
    const protocol::ChannelNames& ChannelNames() const { return m_monitor.ChannelNames(); }
    uint64_t DroppedDatagrams() const { return Inbox().Dropped(); }
    uint64_t DroppedFromTarget() const { return Inbox().DroppedFromTarget(); }
    const protocol::LocalInterfaces& Interfaces() const { return m_interfaces; }

  private:
    PanelCore(PanelView& view, protocol::DatagramSender& sender,
              std::unique_ptr<protocol::InterfaceSource> owned, protocol::InterfaceSource* given);
    void ShowSubmitNotice();
    void RefreshInterfaces();
    void OnEngineEvent(const engine::Event& event);

    // LinkListener.
    void OnConnectAnswered(protocol::Ipv4Address unit, bool accepted) override;
    void OnStatus(protocol::StatusPayload payload) override { OnStatusReply(payload); }
    void OnNames(protocol::NamesPayload names) override { OnNamesReply(names); }
    void OnWriteAnswered(bool accepted) override;
    void OnConnectUnanswered() override { m_monitor.OnConnectUnanswered(); }

    PanelView& m_view;
    // The real interfaces when no source is given: each core watches the namespace it was
    // made in.
    std::unique_ptr<protocol::InterfaceSource> m_ownedInterfaceSource;
    protocol::InterfaceSource& m_interfaceSource;
    protocol::LocalInterfaces m_interfaces;
    int m_interfaceTicks = 0;
    // The engine's time, one tick per OnTimer; and the registry's, which stands still while a
    // unit is edited.
    engine::ManualClock m_tickClock;
    engine::ManualClock m_ageClock;
    engine::Engine m_engine;
    engine::UnitLink m_link;
    UnitDirectory m_directory;
    ConnectionMonitor m_monitor;
    SystemParams m_params;
    PanelCommands m_commands;
    ParameterFile m_paramFile;
    uint8_t m_panelFlags = 0;
    bool m_closed = false;
};

}  // namespace quarventa::panel
