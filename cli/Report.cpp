/*
 * Turns unit reports, status replies and channel names into the plain text that commands show. The
 * table functions repeat one set of column widths, so the header and rows line up only while both
 * are changed together. The status functions walk the channels from 1 to kChannelCount and take a
 * channel's delay from index channel - 1. Each function returns a new string; nothing is printed
 * or remembered here.
 */
#include "Report.h"

#include <cstdio>

#include "engine/NameText.h"
#include "engine/UnitRecord.h"
#include "engine/UnitReplies.h"

namespace quarventa::cli {

namespace {

std::string Dotted(uint32_t address) {
    return protocol::Ipv4Address(address).ToDotted();
}

// Fills on the right and never cuts: text already at or over the width comes back whole and pushes
// later columns along. The width counts bytes, not characters as displayed.
std::string Padded(std::string_view text, size_t width) {
    std::string padded(text);
    if (padded.size() < width) {
        padded.append(width - padded.size(), ' ');
    }
    return padded;
}

// Channels 1 and 3 on give "1 3". The separator depends on text being empty so far, not on the
// channel number, because the first channel that is on may be any of them.
std::string OnChannels(const protocol::UnitStatus& status) {
    std::string text;
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        if (status.IsChannelOn(channel)) {
            text += (text.empty() ? "" : " ") + std::to_string(channel);
        }
    }
    return text.empty() ? "none" : text;
}

std::string Caption(const protocol::ChannelNames& names, int channel) {
    return engine::NameText(engine::ChannelCaption(names, channel));
}

std::string CascadeIdsText(const protocol::UnitStatus& status) {
    std::string text = engine::FormatConnectIds(status);
    text.pop_back();  // the window's text ends with a blank
    return text;
}

}  // namespace

std::string UnitTableHeader() {
    // UnitTableRow repeats the widths 19, 17, 17, 17, 9 and 33. A dotted address has at most 15
    // characters, so 17 leaves at least two blanks after it. The last column is not padded, which
    // keeps trailing blanks off the line.
    return Padded("MAC", 19) + Padded("IP address", 17) + Padded("Mask", 17) +
           Padded("Gateway", 17) + Padded("ID code", 9) + Padded("Name", 33) + "Version";
}

std::string UnitTableRow(const protocol::UnitInfo& report) {
    return Padded(engine::MacText(report.mac), 19) + Padded(Dotted(report.ipAddress), 17) +
           Padded(Dotted(report.subnetMask), 17) + Padded(Dotted(report.gateway), 17) +
           Padded(std::to_string(report.idCode), 9) +
           Padded(engine::NameText(engine::SlotText(report.name)), 33) +
           engine::NameText(engine::SlotText(report.version));
}

std::string StatusText(protocol::Ipv4Address address, const protocol::ChannelNames& names,
                       const StatusReply& reply) {
    std::string text = address.ToDotted() + ": unit ID " + std::to_string(reply.status.unitId) +
                       ", cascade IDs " + CascadeIdsText(reply.status) + "\n";
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        // A line with a 15-character caption, a three-digit delay and the power-up note takes 55
        // characters including its newline. Recheck the size when adding a field, since snprintf
        // cuts what does not fit.
        char line[96];
        std::snprintf(line, sizeof line, "  %d  %s  %-3s  delay %3d s%s\n", channel,
                      Padded(Caption(names, channel), 15).c_str(),
                      reply.status.IsChannelOn(channel) ? "on" : "off",
                      reply.settings.delays[static_cast<size_t>(channel - 1)].seconds,
                      reply.settings.IsPowerUpOn(channel) ? "  on at power-up" : "");
        text += line;
    }
    return text;
}

// Ends without a newline, unlike StatusText, so the caller ends the line. Delays are listed for
// every channel, zeros included, while power-up lists only the numbers of the channels that are
// set.
std::string StatusLine(protocol::Ipv4Address address, const StatusReply& reply) {
    std::string delays;
    std::string powerUp;
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        delays += (channel == 1 ? "" : " ") +
                  std::to_string(reply.settings.delays[static_cast<size_t>(channel - 1)].seconds);
        if (reply.settings.IsPowerUpOn(channel)) {
            powerUp += (powerUp.empty() ? "" : " ") + std::to_string(channel);
        }
    }
    return address.ToDotted() + "  on: " + OnChannels(reply.status) + "  unit ID " +
           std::to_string(reply.status.unitId) + "  cascade IDs " + CascadeIdsText(reply.status) +
           "  delays " + delays + "  power-up " + (powerUp.empty() ? "none" : powerUp);
}

std::string NamesText(protocol::Ipv4Address address, const protocol::ChannelNames& names) {
    std::string text = address.ToDotted() + ": channel names\n";
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        text += "  " + std::to_string(channel) + "  " + Caption(names, channel) + "\n";
    }
    return text;
}

}  // namespace quarventa::cli
