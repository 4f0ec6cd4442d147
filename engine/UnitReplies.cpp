/*
 * Turns a unit's replies into what is shown: its cascade IDs and a caption for each channel.
 * ApplyNamesReply fills the block of names, and ChannelCaption reads a channel's name out of it.
 */
#include "UnitReplies.h"

#include <cstdio>
#include <cstring>

#include "protocol/OutputSettings.h"
#include "protocol/WireText.h"

namespace quarventa::engine {

namespace {

constexpr size_t kCaptionLength = protocol::ChannelNames::kSlotSize - 1;

}  // namespace

std::vector<uint8_t> ShownCascadeIds(const protocol::UnitStatus& status) {
    std::vector<uint8_t> ids;
    for (size_t k = 0; k < status.cascadeIds.size(); ++k) {
        // A zero after the first is skipped and does not end the list: 0, 0, 7 gives 0 and 7.
        if (k == 0 || status.cascadeIds[k] != 0) {
            ids.push_back(status.cascadeIds[k]);
        }
    }
    return ids;
}

std::string FormatConnectIds(const protocol::UnitStatus& status) {
    std::string text;
    for (const uint8_t id : ShownCascadeIds(status)) {
        text += std::to_string(id);
        text += ' ';
    }
    return text;
}

void ApplyNamesReply(protocol::ChannelNames& names, protocol::NamesPayload payload) {
    // Tested on the raw payload, since decoding would replace the whole block.
    if (payload[0] != protocol::ChannelNames::kNoNamesMarker) {
        names = protocol::ChannelNames::Decode(payload);
        return;
    }
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        char text[protocol::ChannelNames::kSlotSize];
        const int n = std::snprintf(text, sizeof text, "CH%d", channel);
        // n leaves out the zero, so n + 1 copies it too: "CH3" gives 3, and four bytes are
        // written.
        std::memcpy(names.Slot(protocol::ChannelSlot(channel)), text, static_cast<size_t>(n) + 1);
    }
}

std::string_view ChannelCaption(const protocol::ChannelNames& names, int channel) {
    const std::string_view text = names.SlotText(protocol::ChannelSlot(channel));
    return text.substr(0, protocol::CutLength(text, kCaptionLength));
}

}  // namespace quarventa::engine
