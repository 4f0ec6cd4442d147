#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ConnectionMonitor.h"
#include "FrameSender.h"
#include "PanelCommands.h"
#include "PanelView.h"
#include "ParameterFile.h"
#include "SystemParams.h"
#include "UnitDirectory.h"
#include "protocol/DatagramQueue.h"
#include "protocol/FrameHandler.h"
#include "protocol/LocalInterfaces.h"

namespace quarventa::panel {

// What the main window talks to. Everything but OnDatagram runs on the UI thread; OnDatagram
// runs on the receiver thread and only queues. The window's modal dialogs run nested event
// loops, so OnTimer and DrainDatagrams may be called again while a handler here waits on one.
class PanelCore : public protocol::FrameHandler, private TargetListener {
  public:
    static constexpr int kPort = protocol::kUnitPort;
    // Datagrams from others handled per drain, besides the target's: a turn stays short under a
    // storm and the window's timer and input get their turn in between.
    static constexpr size_t kDrainBudget = protocol::DatagramQueue::kCapacity;
    static constexpr uint8_t kSubmitAckedFlag = 0x20;
    static constexpr uint8_t kClosingFlag = 0x80;

    // Every 20 ticks (1 s) the machine's interfaces are read again: their addresses and
    // broadcast addresses decide what counts as the controller's own datagram and as an address
    // of one unit.
    static constexpr int kInterfaceRefreshTicks = 20;

    // interfaces: where this machine's interfaces are read; the real ones when not given.
    PanelCore(PanelView& view, FrameSender& sender);
    PanelCore(PanelView& view, FrameSender& sender, protocol::InterfaceSource& interfaces);
    PanelCore(const PanelCore&) = delete;
    PanelCore& operator=(const PanelCore&) = delete;

    // The receiver's callback, with the core as context: the port test, then into the queue.
    static bool OnDatagram(int32_t length, const uint8_t* buffer, const sockaddr_in* sender,
                           void* context);
    // Set before the receiver starts; called on the receiver thread, at most one pending.
    void SetWakeUp(protocol::DatagramQueue::WakeUp wakeUp, void* context);
    // Dispatches what the receiver queued, the target's datagrams first, at most kDrainBudget
    // others; returns how many it handled.
    size_t DrainDatagrams();
    bool HasQueuedDatagrams() const { return m_queue.Size() != 0; }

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

    // Reply effects, reached through DispatchFrame.
    void OnActivity() override;
    void UpdateFromReport(const protocol::UnitInfo& record) override;
    void OnConnectAck(uint32_t senderAddress) override;
    void OnStatusReply(protocol::StatusPayload payload) override;
    void OnNamesReply(protocol::NamesPayload payload) override;
    void OnSubmitAck() override;

    // The closing bit (set by Close) and the submit acknowledgement.
    const uint8_t* PanelFlags() const { return &g_panelFlags; }
    bool IsConnected() const { return m_monitor.IsConnected(); }
    const std::string& TargetAddress() const { return m_monitor.TargetAddress(); }
    const UnitDirectory& Directory() const { return m_directory; }
    const ConnectionMonitor& Monitor() const { return m_monitor; }
    const PanelCommands& Commands() const { return m_commands; }
    const SystemParams& Params() const { return g_params; }
    const ParameterFile& ParamFile() const { return m_paramFile; }
    const protocol::ChannelNames& ChannelNames() const { return m_monitor.ChannelNames(); }
    uint64_t DroppedDatagrams() const { return m_queue.Dropped(); }
    uint64_t DroppedFromTarget() const { return m_queue.DroppedFromTarget(); }
    const protocol::LocalInterfaces& Interfaces() const { return m_interfaces; }

  private:
    void ShowSubmitNotice();
    void OnTargetChanged(uint32_t resolvedAddress) override;
    void RefreshInterfaces();
    void Dispatch(const protocol::DatagramQueue::Datagram& datagram);

    PanelView& m_view;
    protocol::InterfaceSource& m_interfaceSource;
    protocol::LocalInterfaces m_interfaces;
    int m_interfaceTicks = 0;
    // The target as the datagrams of one drain are compared with; a report can move it.
    uint32_t m_dispatchTarget = 0;
    UnitDirectory m_directory;
    ConnectionMonitor m_monitor;
    SystemParams g_params;
    PanelCommands m_commands;
    ParameterFile m_paramFile;
    uint8_t g_panelFlags = 0;
    bool m_closed = false;
    bool m_draining = false;
    protocol::DatagramQueue m_queue;
};

}  // namespace quarventa::panel
