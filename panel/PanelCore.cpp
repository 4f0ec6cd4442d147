#include "PanelCore.h"

#include "engine/UnitRegistry.h"

namespace quarventa::panel {

PanelCore::PanelCore(PanelView& view, protocol::DatagramSender& sender)
    : PanelCore(view, sender, std::make_unique<protocol::SystemInterfaces>(), nullptr) {}

PanelCore::PanelCore(PanelView& view, protocol::DatagramSender& sender,
                     protocol::InterfaceSource& interfaces)
    : PanelCore(view, sender, nullptr, &interfaces) {}

PanelCore::PanelCore(PanelView& view, protocol::DatagramSender& sender,
                     std::unique_ptr<protocol::InterfaceSource> owned,
                     protocol::InterfaceSource* given)
    : m_view(view),
      m_ownedInterfaceSource(std::move(owned)),
      m_interfaceSource(given ? *given : *m_ownedInterfaceSource),
      m_interfaces(m_interfaceSource.Read()),
      m_engine(
          sender, m_interfaces, m_tickClock,
          engine::EngineSetup{.unitCapacity = engine::UnitRegistry::kWindowCapacity,
                              .registryOptions = UnitDirectory::kRegistryOptions,
                              .registryClock = &m_ageClock,
                              .port = kPort,
                              .awaitedLaneCapacity = protocol::DatagramQueue::kTargetCapacity}),
      m_link(m_engine, *this),
      m_directory(view, m_engine, m_ageClock),
      m_monitor(view, m_link, m_directory),
      m_commands(view, m_monitor, m_params) {
    m_engine.SetDrainListener(this);
    m_engine.SetEventHandler([this](const engine::Event& event) { OnEngineEvent(event); });
}

void PanelCore::OnDrainBegin() {
    m_directory.BeginReportBatch();
}

void PanelCore::OnDrainEnd() {
    m_directory.EndReportBatch();
}

void PanelCore::OnEngineEvent(const engine::Event& event) {
    switch (event.kind) {
        case engine::EventKind::UnitHeard:
        case engine::EventKind::UnitMoved:
            m_directory.ShowReport(event);
            // A moved target is followed before the next datagram of this drain.
            m_monitor.OnUnitStored(event.slot);
            return;
        case engine::EventKind::UnitStale:
        case engine::EventKind::UnitLost:
            m_directory.NoteAgeing(event);
            return;
        default:
            return;  // the window polls its target itself
    }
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
    const ParameterFile::LoadResult loaded = m_paramFile.LoadParams(programDir, m_params);
    // A broadcast address saved by an earlier run is not taken up as the target.
    const protocol::Ipv4Address saved(m_params.savedAddress);
    if (loaded == ParameterFile::LoadResult::Read && m_engine.IsSingleUnitAddress(saved)) {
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
    m_tickClock.Advance(engine::kTick);
    if (++m_interfaceTicks >= kInterfaceRefreshTicks) {
        m_interfaceTicks = 0;
        RefreshInterfaces();
    }
    m_monitor.PollStep();
    m_directory.DiscoveryStep();
    if (m_panelFlags & kSubmitAckedFlag) {
        // Cleared before the notice: the notice is modal and the ticks go on underneath it, so
        // a further acknowledgement opens a further notice.
        m_panelFlags &= static_cast<uint8_t>(~kSubmitAckedFlag);
        ShowSubmitNotice();
    }
    m_link.RunDue();
    m_directory.AdvanceAges();
    m_engine.RunDue();
    m_directory.ShowAgeing(m_monitor);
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
    m_engine.Router().OnReport(report, arrival);
}

void PanelCore::OnConnectAnswered(protocol::Ipv4Address unit, bool accepted) {
    if (accepted) {
        OnConnectAck(unit);
    } else {
        m_monitor.OnConnectRefused(unit);  // said, and nothing else changes
    }
}

void PanelCore::OnWriteAnswered(bool accepted) {
    if (accepted) {
        OnSubmitAck();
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
