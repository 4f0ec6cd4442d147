#include "PanelCommands.h"

#include <cstring>

#include "WholeNumber.h"
#include "protocol/Requests.h"
#include "protocol/WireText.h"

namespace quarventa::panel {

namespace {

bool IsChannel(int channel) {
    return channel >= 1 && channel <= protocol::kChannelCount;
}

// Applies the operator's changes to the current block: a slot the dialog left alone keeps what
// the block holds now (a names reply may have come in meanwhile) byte for byte; a changed one
// must end with a zero inside its slot, cut at a whole character.
void ApplyChangedNames(const protocol::ChannelNames& given, const protocol::ChannelNames& edited,
                       protocol::ChannelNames& names) {
    constexpr size_t kSlot = protocol::ChannelNames::kSlotSize;
    for (int i = 0; i < protocol::kChannelCount; ++i) {
        if (std::memcmp(edited.Slot(i), given.Slot(i), kSlot) == 0) {
            continue;
        }
        uint8_t* slot = names.Slot(i);
        std::memcpy(slot, edited.Slot(i), kSlot);
        if (!std::memchr(slot, 0, kSlot)) {
            const size_t length = protocol::CutLength(edited.SlotText(i), kSlot - 1);
            std::memset(slot + length, 0, kSlot - length);
        }
    }
}

}  // namespace

PanelCommands::PanelCommands(PanelView& view, ConnectionMonitor& monitor, SystemParams& params)
    : m_view(view), m_monitor(monitor), m_params(params) {}

bool PanelCommands::PassesConnectionGuard() {
    if (m_monitor.IsConnected()) {
        return true;
    }
    m_view.ShowMessage("Please connect machine first!", "Warning");
    return false;
}

void PanelCommands::OnChannelButton(int channel) {
    if (!IsChannel(channel) || !PassesConnectionGuard()) {
        return;
    }
    // The button shows what the unit last reported; ask for the other state.
    const bool on = !m_view.IsChannelChecked(channel);
    m_params.channelState[channel - 1] = on ? 1 : 0;
    m_monitor.SendToTarget(protocol::BuildSwitchChannel(static_cast<uint16_t>(channel), on));
}

void PanelCommands::OnDelaySpin(int index, int delta) {
    if (index < 0 || index >= protocol::kChannelCount) {
        return;
    }
    int32_t value = ReadWholeNumber(m_view.DelayText(index));
    // The up arrow proposes negative steps (1, then 5, then 20 while held); each notification
    // moves the value by one whatever the step.
    if (delta == -1 || delta == -5 || delta == -20) {
        if (value < kMaxDelaySeconds) {
            ++value;
        }
    } else if (delta == 1 || delta == 5 || delta == 20) {
        if (value > 0) {
            --value;
        }
    }
    m_view.SetDelayText(index, FormatWholeNumber(value));
}

void PanelCommands::OnSubmitDelays() {
    if (!PassesConnectionGuard()) {
        return;
    }
    for (int i = 0; i < protocol::kChannelCount; ++i) {
        // Text that is no number must not go out as 0: a delay of 0 switches every output at
        // once, the in-rush the unit exists to prevent.
        int32_t value = 0;
        const bool isNumber = ParseWholeNumber(m_view.DelayText(i), value);
        if (isNumber) {
            g_delayEntries[i].seconds = value;
        }
        if (!isNumber || !IsDelayInRange(value)) {
            m_view.ShowDelayRangeMessage();
            return;
        }
    }
    m_monitor.SendToTarget(protocol::BuildWriteDelays(g_delayEntries));
}

void PanelCommands::OnSubmitPowerUp() {
    if (!PassesConnectionGuard()) {
        return;
    }
    protocol::PowerUpFlags flags{};
    for (int i = 0; i < protocol::kChannelCount; ++i) {
        flags[i] = m_view.IsPowerUpChecked(i + 1) ? 1 : 0;
    }
    m_monitor.SendToTarget(protocol::BuildWritePowerUpOutputs(flags));
}

void PanelCommands::OnEditNames() {
    // The dialog edits a copy: a names reply that arrives while it is open must not change the
    // block under the operator's hands.
    protocol::ChannelNames& names = m_monitor.ChannelNames();
    const protocol::ChannelNames given = names;
    protocol::ChannelNames edited = given;
    if (m_view.RunChannelNamesDialog(edited) != kIdOk) {
        return;
    }
    ApplyChangedNames(given, edited, names);
    m_monitor.SetChannelCaptions(names);
    SendChannelNames(names);
}

void PanelCommands::SendChannelNames(const protocol::ChannelNames& names) {
    if (!PassesConnectionGuard()) {
        return;
    }
    m_monitor.SendToTarget(protocol::BuildWriteChannelNames(names));
}

}  // namespace quarventa::panel
