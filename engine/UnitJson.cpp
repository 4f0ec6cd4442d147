/*
 * Builds ordered JSON from a unit's report, status reply and channel names, and prints it as text.
 * Names are first cut by SlotText or ChannelCaption and then made UTF-8 by NameText. Members come
 * out in the order they are assigned, so moving an assignment changes the output.
 */
#include "UnitJson.h"

#include "NameText.h"
#include "UnitRecord.h"
#include "UnitReplies.h"

namespace quarventa::engine {

namespace {

std::string Dotted(uint32_t address) {
    return protocol::Ipv4Address(address).ToDotted();
}

}  // namespace

Json UnitJson(const protocol::UnitInfo& report) {
    Json unit;
    unit["mac"] = MacText(report.mac);
    unit["address"] = Dotted(report.ipAddress);
    unit["mask"] = Dotted(report.subnetMask);
    unit["gateway"] = Dotted(report.gateway);
    unit["idCode"] = report.idCode;
    unit["name"] = NameText(SlotText(report.name));
    unit["version"] = NameText(SlotText(report.version));
    return unit;
}

Json StatusJson(protocol::Ipv4Address address, const protocol::ChannelNames& names,
                const StatusReply& reply) {
    Json unit;
    unit["address"] = address.ToDotted();
    unit["unitId"] = reply.status.unitId;
    // The byte vector becomes a JSON array of numbers, not a string.
    unit["cascadeIds"] = ShownCascadeIds(reply.status);
    Json channels = Json::array();
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        Json entry;
        entry["channel"] = channel;
        entry["name"] = NameText(ChannelCaption(names, channel));
        entry["on"] = reply.status.IsChannelOn(channel);
        // Channels count from 1 and delays from 0, so channel 1 reads delays[0].
        entry["delay"] = reply.settings.delays[static_cast<size_t>(channel - 1)].seconds;
        entry["powerUp"] = reply.settings.IsPowerUpOn(channel);
        channels.push_back(std::move(entry));
    }
    unit["channels"] = std::move(channels);
    return unit;
}

Json NamesJson(protocol::Ipv4Address address, const protocol::ChannelNames& names) {
    Json unit;
    unit["address"] = address.ToDotted();
    Json texts = Json::array();
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        texts.push_back(NameText(ChannelCaption(names, channel)));
    }
    unit["names"] = std::move(texts);
    return unit;
}

std::string Dump(const Json& value) {
    // An indent of -1 prints everything on one line. The replace handler puts U+FFFD in place of
    // invalid UTF-8, where the default handler would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quarventa::engine
