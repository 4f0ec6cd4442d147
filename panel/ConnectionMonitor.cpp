#include "ConnectionMonitor.h"

#include <cstring>
#include <utility>

#include "UnitRow.h"
#include "engine/StatusReply.h"
#include "engine/UnitReplies.h"
#include "engine/WholeNumber.h"
#include "protocol/ResolveAddress.h"

namespace quarventa::panel {

ConnectionMonitor::ConnectionMonitor(PanelView& view, engine::UnitLink& link,
                                     UnitDirectory& directory)
    : m_view(view),
      m_link(link),
      m_directory(directory),
      m_resolvedTarget(protocol::ResolveAddress(m_targetAddress.c_str())) {
    m_link.SetAddress(m_resolvedTarget);
}

void ConnectionMonitor::ShowLamp() {
    // Nothing is polled while the target is not one unit's address: the lamp says so, and
    // lights again with the polls once it is.
    m_view.SetConnectionLampState(LampLit() ? 1 : 0);
}

void ConnectionMonitor::SetTarget(std::string address) {
    m_targetAddress = std::move(address);
    // Resolved once: the address checked is the address sent to, with no second look-up.
    m_resolvedTarget = protocol::ResolveAddress(m_targetAddress.c_str());
    m_link.SetAddress(m_resolvedTarget);
}

void ConnectionMonitor::OnConnect() {
    if (!m_connected) {
        if (!TargetIsSingleUnit()) {
            m_view.ShowMessage("Invalid ip address!", "Warning");
            return;
        }
        m_view.SetConnectionNotice("");
        m_link.Connect();
        return;
    }
    // Local only: the unit is never told.
    m_connected = false;
    m_view.SetConnectionLampState(0);
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        m_view.SetChannelChecked(channel, false);
    }
    m_directory.SetConnectedMark(ResolvedTarget(), 0);
}

void ConnectionMonitor::ForceDisconnect(protocol::Ipv4Address address) {
    if (address != ResolvedTarget()) {
        return;  // another unit fell silent; the link with the target stands
    }
    m_connected = true;
    OnConnect();
    // The delays and power-up outputs shown were the silent unit's: not live any more.
    ShowNothingLive();
    m_view.SetConnectionNotice(address.ToDotted() + " stopped answering");
}

void ConnectionMonitor::OnConnectAck(protocol::Ipv4Address senderAddress) {
    m_connected = true;
    m_view.SetConnectionLampState(1);
    m_directory.SetConnectedMark(senderAddress, 1);
    RememberUnitAt(senderAddress);
    m_settingsPending = true;
    // So that a reconnect reloads buttons and settings from the next reply, as a selection does.
    m_lastStatus.fill(0);
    m_view.SetConnectionNotice("");
    RequestNames();
}

void ConnectionMonitor::OnConnectRefused(protocol::Ipv4Address senderAddress) {
    if (m_connected || senderAddress != ResolvedTarget()) {
        return;
    }
    m_view.SetConnectionNotice(senderAddress.ToDotted() + " refused the connection");
}

void ConnectionMonitor::OnConnectUnanswered() {
    if (m_connected) {
        return;
    }
    m_view.SetConnectionNotice("No answer from " + ResolvedTarget().ToDotted());
}

void ConnectionMonitor::ShowNothingLive() {
    ClearDisplays();
    m_settingsPending = true;
    m_lastStatus.fill(0);
}

void ConnectionMonitor::ClearDisplays() {
    m_view.SetConnectIdsText("");
    // Blank, not 0: no unit has said its ID yet.
    m_view.SetUnitIdText("");
    for (int i = 0; i < protocol::kChannelCount; ++i) {
        m_view.SetDelayText(i, "0");
    }
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        m_view.SetPowerUpChecked(channel, false);
        m_view.SetChannelChecked(channel, false);
    }
}

void ConnectionMonitor::OnUnitListClick() {
    const int row = m_view.SelectedUnitRow();
    if (row < 0) {
        return;
    }
    const std::string text = m_view.UnitCellText(row, kIpColumn);
    const protocol::Ipv4Address address = protocol::ResolveAddress(text.c_str());
    m_view.SetIpAddress(address);
    SetTarget(m_view.IpText());
    RememberUnitAt(address);
    m_connected = m_directory.GetConnectedMark(address) == 1;
    ShowLamp();
    m_view.SetConnectionNotice("");
    ShowNothingLive();
    if (m_connected) {
        RequestNames();
    }
}

void ConnectionMonitor::OnIpFieldChanged() {
    const protocol::Ipv4Address before = ResolvedTarget();
    TakeTargetFromIpControl();
    if (ResolvedTarget() != before) {
        m_view.SetConnectionNotice("");  // it spoke of the address before
    }
    if (m_connected) {
        ShowLamp();
    }
}

void ConnectionMonitor::TakeTargetFromIpControl() {
    SetTarget(m_view.IpText());
    RememberUnitAt(ResolvedTarget());
}

ConnectionMonitor::UnitKey ConnectionMonitor::KeyOf(const protocol::UnitInfo& slot) {
    return UnitKey{slot.identity, slot.mac};
}

void ConnectionMonitor::RememberUnitAt(protocol::Ipv4Address address) {
    const int slot = m_directory.SlotOfAddress(address);
    m_targetUnit.reset();
    if (slot != UnitDirectory::kNoSlot) {
        m_targetUnit = KeyOf(m_directory.Slot(slot));
    }
}

bool ConnectionMonitor::OnUnitStored(int index) {
    const protocol::UnitInfo& slot = m_directory.Slot(index);
    if (!UnitDirectory::InUse(slot)) {
        return false;
    }
    const protocol::Ipv4Address listed(slot.ipAddress);
    if (!m_targetUnit) {
        // The target was chosen before its unit was listed: this is its unit now.
        if (listed == ResolvedTarget()) {
            m_targetUnit = KeyOf(slot);
        }
        return false;
    }
    if (KeyOf(slot) != *m_targetUnit || listed == ResolvedTarget() || !m_link.IsOneUnit(listed)) {
        return false;
    }
    FollowTo(listed);
    return true;
}

void ConnectionMonitor::FollowTo(protocol::Ipv4Address address) {
    // Otherwise the panel would poll an address nobody answers, connected for ever. The unit
    // keeps its slot, and so its mark; if it is not heard again, its expiry ends the link.
    m_view.SetIpAddress(address);
    SetTarget(m_view.IpText());
    if (m_connected) {
        m_directory.SetConnectedMark(address, 1);
    }
}

void ConnectionMonitor::PollStatus() {
    m_link.AskStatus();
}

void ConnectionMonitor::PollStep() {
    if (++m_pollTicks > kPollInterval) {
        m_pollTicks = 0;
        if (m_connected) {
            PollStatus();
        }
    }
}

void ConnectionMonitor::OnStatusReply(protocol::StatusPayload payload) {
    // A connected unit answers every poll, mostly with what it said the time before.
    if (std::memcmp(payload.data(), m_lastStatus.data(), payload.size()) == 0) {
        return;
    }
    std::memcpy(m_lastStatus.data(), payload.data(), payload.size());
    const engine::StatusReply reply = engine::StatusReply::Decode(payload);
    ShowStatus(reply.status);
    if (m_settingsPending) {
        m_settingsPending = false;
        ShowSettings(reply.settings);
    }
}

void ConnectionMonitor::ShowStatus(const protocol::UnitStatus& status) {
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        m_view.SetChannelChecked(channel, status.IsChannelOn(channel));
    }
    m_view.SetUnitIdText(engine::FormatWholeNumber(status.unitId));
    m_view.SetConnectIdsText(engine::FormatConnectIds(status));
}

void ConnectionMonitor::ShowSettings(const protocol::OutputSettings& settings) {
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        m_view.SetDelayText(
            channel - 1,
            engine::FormatWholeNumber(settings.delays[protocol::ChannelSlot(channel)].seconds));
        m_view.SetPowerUpChecked(channel, settings.IsPowerUpOn(channel));
    }
}

void ConnectionMonitor::OnNamesReply(protocol::NamesPayload payload) {
    engine::ApplyNamesReply(m_channelNames, payload);
    SetChannelCaptions(m_channelNames);
}

void ConnectionMonitor::RequestNames() {
    m_link.AskNames();
}

void ConnectionMonitor::SetChannelCaptions(const protocol::ChannelNames& names) {
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        m_view.SetChannelCaption(channel, engine::ChannelCaption(names, channel));
    }
}

}  // namespace quarventa::panel
