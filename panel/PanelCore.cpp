/*
 * Joins the window, the unit directory, the connection monitor and the operator's commands into
 * one object driven by two sources. The window's tick polls the target, steps discovery and ages
 * the slots; the inbox's drain delivers replies, which go on to the directory or the monitor. A
 * report goes to the directory first, and the monitor hears of it only by slot number. A target
 * change travels back through the listener to the inbox. Initialise loads the parameter file and
 * Close saves it, so Initialise has to come first.
 */
#include "PanelCore.h"

#include "protocol/UnitAddress.h"

namespace quarventa::panel {

PanelCore::PanelCore(PanelView& view, protocol::DatagramSender& sender)
    : PanelCore(view, sender, std::make_unique<protocol::SystemInterfaces>(), nullptr) {}

PanelCore::PanelCore(PanelView& view, protocol::DatagramSender& sender,
                     protocol::InterfaceSource& interfaces)
    : PanelCore(view, sender, nullptr, &interfaces) {}

// Members are built in the order the header declares them: the source before the first read, and
// the interfaces before the inbox, directory and monitor that are given them.
PanelCore::PanelCore(PanelView& view, protocol::DatagramSender& sender,
                     std::unique_ptr<protocol::InterfaceSource> owned,
                     protocol::InterfaceSource* given)
    : m_view(view),
      m_ownedInterfaceSource(std::move(owned)),
      m_interfaceSource(given ? *given : *m_ownedInterfaceSource),
      m_interfaces(m_interfaceSource.Read()),
      m_directory(view, sender, kPort, m_interfaces),
      m_monitor(view, sender, m_directory, kPort, m_interfaces),
      m_commands(view, m_monitor, m_params) {
    m_monitor.SetTargetListener(this);
}

void PanelCore::OnDrainBegin() {
    m_directory.BeginReportBatch();
}

void PanelCore::OnDrainEnd() {
    m_directory.EndReportBatch();
}

void PanelCore::OnTargetChanged(protocol::Ipv4Address resolvedAddress) {
    m_inbox.SetTarget(resolvedAddress);
}

void PanelCore::RefreshInterfaces() {
    if (m_interfaceSource.MayHaveChanged()) {
        m_interfaces = m_interfaceSource.Read();
    }
}

void PanelCore::Initialise(std::string_view programDir) {
    m_panelFlags = 0;
    m_directory.Clear();
    m_directory.FillUnitList();
    for (int i = 0; i < protocol::kChannelCount; ++i) {
        m_view.SetDelayText(i, "0");
    }
    // Only Read restores the address; a missing or read-only file leaves the IP control as it was.
    const ParameterFile::LoadResult loaded = m_paramFile.LoadParams(programDir, m_params);
    // A broadcast address saved by an earlier run is not taken up as the target.
    const protocol::Ipv4Address saved(m_params.savedAddress);
    if (loaded == ParameterFile::LoadResult::Read &&
        protocol::IsSingleUnitAddress(saved, m_interfaces)) {
        m_view.SetIpAddress(saved);
        m_monitor.TakeTargetFromIpControl();
    }
    m_monitor.SetChannelCaptions(m_monitor.ChannelNames());
}

void PanelCore::Close() {
    if (m_closed) {
        return;
    }
    // Set before the work, so a nested call returns at once.
    m_closed = true;
    m_panelFlags |= kClosingFlag;
    m_params.savedAddress = m_view.IpAddress().Value();
    m_paramFile.SaveParams(m_params);
}

void PanelCore::OnTimer() {
    // Nineteen ticks pass by; the twentieth resets the count and looks for changes.
    if (++m_interfaceTicks >= kInterfaceRefreshTicks) {
        m_interfaceTicks = 0;
        RefreshInterfaces();
    }
    m_monitor.PollStep();
    m_directory.DiscoveryStep();
    // With both bits set, 0xA0 becomes 0x80: the closing bit survives.
    if (m_panelFlags & kSubmitAckedFlag) {
        // Cleared before the notice: the notice is modal and the ticks go on underneath it, so
        // a further acknowledgement opens a further notice.
        m_panelFlags &= static_cast<uint8_t>(~kSubmitAckedFlag);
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

// Encodes the record in network order so that it takes the same path as a received report.
void PanelCore::UpdateFromReport(const protocol::UnitInfo& record,
                                 protocol::InterfaceIndex arrival) {
    uint8_t report[protocol::UnitInfo::kSize];
    record.Encode(report, protocol::AddressOrder::Network);
    OnReport(protocol::ReportPayload(report), arrival);
}

void PanelCore::OnReport(protocol::ReportPayload report, protocol::InterfaceIndex arrival) {
    // A moved target reaches the inbox through OnTargetChanged, before the next datagram.
    const int slot = m_directory.UpdateFromReport(report, arrival);
    if (slot != UnitDirectory::kNoSlot) {
        m_monitor.OnUnitStored(slot);
    }
}

void PanelCore::OnConnectAck(protocol::Ipv4Address senderAddress) {
    m_monitor.OnConnectAck(senderAddress);
}

void PanelCore::OnStatusReply(protocol::StatusPayload payload) {
    m_monitor.OnStatusReply(payload);
}

void PanelCore::OnNamesReply(protocol::NamesPayload payload) {
    m_monitor.OnNamesReply(payload);
}

// Only marks the bit; acknowledgements arriving before the next tick share one notice.
void PanelCore::OnSubmitAck() {
    m_panelFlags |= kSubmitAckedFlag;
}

}  // namespace quarventa::panel
