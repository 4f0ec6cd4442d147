#include "PanelCore.h"

#include <arpa/inet.h>

#include "protocol/DispatchFrame.h"
#include "protocol/UnitAddress.h"

namespace quarventa::panel {

namespace {

protocol::InterfaceSource& SystemInterfaceSource() {
    static protocol::SystemInterfaces source;
    return source;
}

}  // namespace

PanelCore::PanelCore(PanelView& view, FrameSender& sender)
    : PanelCore(view, sender, SystemInterfaceSource()) {}

PanelCore::PanelCore(PanelView& view, FrameSender& sender, protocol::InterfaceSource& interfaces)
    : m_view(view),
      m_interfaceSource(interfaces),
      m_interfaces(interfaces.Read()),
      m_directory(view, sender, kPort),
      m_monitor(view, sender, m_directory, kPort, m_interfaces),
      m_commands(view, m_monitor, g_params) {
    m_monitor.SetTargetListener(this);
}

bool PanelCore::OnDatagram(int32_t length, const uint8_t* buffer, const sockaddr_in* sender,
                           void* context) {
    auto* core = static_cast<PanelCore*>(context);
    if (core == nullptr || buffer == nullptr || sender == nullptr || length < 0) {
        return true;
    }
    if (protocol::PassesPortTest(*sender, kPort)) {
        core->m_queue.Push(buffer, static_cast<size_t>(length), *sender);
    }
    return true;
}

void PanelCore::SetWakeUp(protocol::DatagramQueue::WakeUp wakeUp, void* context) {
    m_queue.SetWakeUp(wakeUp, context);
}

size_t PanelCore::DrainDatagrams() {
    if (m_draining) {
        return 0;  // the queue has one consumer; a nested drain leaves it to the outer one
    }
    m_draining = true;
    // A report may move the target (its unit took a new address); Dispatch keeps this current.
    m_dispatchTarget = m_monitor.ResolvedTarget();
    m_directory.BeginReportBatch();
    const size_t count = m_queue.Drain(
        [&](const protocol::DatagramQueue::Datagram& d) { Dispatch(d); }, kDrainBudget);
    m_directory.EndReportBatch();
    m_draining = false;
    return count;
}

void PanelCore::OnTargetChanged(uint32_t resolvedAddress) {
    // The receiver thread sorts by it from its next datagram on.
    m_queue.SetTargetAddress(resolvedAddress);
}

void PanelCore::Dispatch(const protocol::DatagramQueue::Datagram& datagram) {
    // The port test has passed: from one of our own addresses this is our own broadcast come
    // back, which is no activity on the line and nothing to act on.
    if (m_interfaces.IsOwn(ntohl(datagram.sender.sin_addr.s_addr))) {
        return;
    }
    protocol::DispatchFrame(datagram.data.data(), datagram.length, datagram.sender,
                            m_dispatchTarget, *this);
}

void PanelCore::RefreshInterfaces() {
    m_interfaces = m_interfaceSource.Read();
}

void PanelCore::Initialise(std::string_view programDir) {
    g_panelFlags = 0;
    m_directory.Clear();
    m_directory.FillUnitList();
    for (int i = 0; i < protocol::kChannelCount; ++i) {
        m_view.SetDelayText(i, "0");
    }
    const ParameterFile::LoadResult loaded = m_paramFile.LoadParams(programDir, g_params);
    // A broadcast address saved by an earlier run is not taken up as the target.
    if (loaded == ParameterFile::LoadResult::Read &&
        protocol::IsSingleUnitAddress(g_params.savedAddress, m_interfaces)) {
        m_view.SetIpAddress(g_params.savedAddress);
        m_monitor.TakeTargetFromIpControl();
    }
    m_monitor.SetChannelCaptions(m_monitor.ChannelNames());
}

void PanelCore::Close() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    g_panelFlags |= kClosingFlag;
    g_params.savedAddress = m_view.IpAddress();
    m_paramFile.SaveParams(g_params);
}

void PanelCore::OnTimer() {
    if (++m_interfaceTicks >= kInterfaceRefreshTicks) {
        m_interfaceTicks = 0;
        RefreshInterfaces();
    }
    m_monitor.PollStep();
    m_directory.DiscoveryStep();
    if (g_panelFlags & kSubmitAckedFlag) {
        // Cleared before the notice: the notice is modal and the ticks go on underneath it, so
        // a further acknowledgement opens a further notice.
        g_panelFlags &= static_cast<uint8_t>(~kSubmitAckedFlag);
        ShowSubmitNotice();
    }
    m_directory.AgeSlots(m_monitor);
}

void PanelCore::ShowSubmitNotice() {
    m_view.ShowMessageLater("Param submit succeed!", "Warring");
}

void PanelCore::OnActivity() {
    m_view.LightActivityLamp();
}

void PanelCore::UpdateFromReport(const protocol::UnitInfo& record) {
    const int slot = m_directory.UpdateFromReport(record);
    if (slot != UnitDirectory::kNoSlot && m_monitor.OnUnitStored(slot)) {
        m_dispatchTarget = m_monitor.ResolvedTarget();
    }
}

void PanelCore::OnConnectAck(uint32_t senderAddress) {
    m_monitor.OnConnectAck(senderAddress);
}

void PanelCore::OnStatusReply(protocol::StatusPayload payload) {
    m_monitor.OnStatusReply(payload);
}

void PanelCore::OnNamesReply(protocol::NamesPayload payload) {
    m_monitor.OnNamesReply(payload);
}

void PanelCore::OnSubmitAck() {
    g_panelFlags |= kSubmitAckedFlag;
}

}  // namespace quarventa::panel
