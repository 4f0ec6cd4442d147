#include "PanelCommands.h"

#include <array>
#include <cstring>

#include "engine/NameText.h"
#include "engine/WholeNumber.h"

namespace quarventa::panel {

namespace {

bool IsChannel(int channel) {
    return channel >= 1 && channel <= protocol::kChannelCount;
}

ChannelNameTexts ShownNames(const protocol::ChannelNames& names) {
    ChannelNameTexts texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = engine::NameText(names.SlotText(i));
    }
    return texts;
}

// Applies the operator's edits to the current block. An empty edit keeps its name. Any other
// is stored as a whole slot, cut at a whole character and zero-filled; a slot that comes out as
// the dialog was given it is left alone, so it keeps what the block holds now (a names reply
// may have come in meanwhile) byte for byte.
void ApplyNameEdits(const protocol::ChannelNames& given, const ChannelNameTexts& edited,
                    protocol::ChannelNames& names) {
    constexpr size_t kSlot = protocol::ChannelNames::kSlotSize;
    for (size_t i = 0; i < edited.size(); ++i) {
        if (edited[i].empty()) {
            continue;
        }
        std::array<uint8_t, kSlot> slot{};
        engine::StoreName(slot, engine::NameBytes(edited[i], given.SlotText(i)),
                          engine::AfterName::Zeroed);
        if (std::memcmp(slot.data(), given.Slot(i), kSlot) != 0) {
            std::memcpy(names.Slot(i), slot.data(), kSlot);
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
    m_params.channelState[protocol::ChannelSlot(channel)] = on ? 1 : 0;
    m_monitor.Link().Switch(channel, on);
}

void PanelCommands::OnDelaySpin(int index, SpinDirection direction) {
    if (index < 0 || index >= protocol::kChannelCount) {
        return;
    }
    int32_t value = engine::ReadWholeNumber(m_view.DelayText(index));
    // However long an arrow is held, each step moves the value by one.
    if (direction == SpinDirection::Up) {
        if (value < engine::kMaxDelaySeconds) {
            ++value;
        }
    } else if (value > 0) {
        --value;
    }
    m_view.SetDelayText(index, engine::FormatWholeNumber(value));
}

void PanelCommands::OnSubmitDelays() {
    if (!PassesConnectionGuard()) {
        return;
    }
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        // Text that is no number must not go out as 0: a delay of 0 switches every output at
        // once, the in-rush the unit exists to prevent.
        int32_t value = 0;
        const bool isNumber = engine::ParseWholeNumber(m_view.DelayText(channel - 1), value);
        if (isNumber) {
            m_delayEntries[protocol::ChannelSlot(channel)].seconds = value;
        }
        if (!isNumber || !engine::IsDelayInRange(value)) {
            m_view.ShowDelayRangeMessage();
            return;
        }
    }
    m_monitor.Link().WriteDelays(m_delayEntries);
}

void PanelCommands::OnSubmitPowerUp() {
    if (!PassesConnectionGuard()) {
        return;
    }
    protocol::PowerUpFlags flags{};
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        flags[protocol::ChannelSlot(channel)] = m_view.IsPowerUpChecked(channel) ? 1 : 0;
    }
    m_monitor.Link().WritePowerUpOutputs(flags);
}

void PanelCommands::OnEditNames() {
    // The dialog edits a copy: a names reply that arrives while it is open must not change the
    // block under the operator's hands.
    protocol::ChannelNames& names = m_monitor.ChannelNames();
    const protocol::ChannelNames given = names;
    const auto edited = m_view.RunChannelNamesDialog(ShownNames(given));
    if (!edited) {
        return;
    }
    ApplyNameEdits(given, *edited, names);
    m_monitor.SetChannelCaptions(names);
    SendChannelNames(names);
}

void PanelCommands::SendChannelNames(const protocol::ChannelNames& names) {
    if (!PassesConnectionGuard()) {
        return;
    }
    m_monitor.Link().WriteNames(names);
}

}  // namespace quarventa::panel
