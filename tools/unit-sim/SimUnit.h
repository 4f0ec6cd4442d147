#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/ChannelNames.h"
#include "protocol/OutputSettings.h"
#include "protocol/UnitInfo.h"
#include "protocol/UnitStatus.h"

namespace quarventa::unitsim {

// One simulated unit: what it reports and what it stores. Addresses are host-order numbers
// (first octet most significant), as in protocol::UnitInfo.
struct SimUnit {
    // The local address the unit listens on and answers from. Its reported info.ipAddress
    // starts equal to it but follows a WriteUnitInfo; homeAddress never changes.
    uint32_t homeAddress = 0;
    uint32_t homeNetmask = 0xFFFFFF00;
    protocol::UnitInfo info;
    protocol::UnitStatus status;
    protocol::OutputSettings settings;
    protocol::ChannelNames names;
    bool silenced = false;
    bool refusesConnects = false;
    // WriteDelays and WritePowerUpOutputs are answered with argument 0 and not stored.
    bool refusesSubmits = false;
    // The next datagrams that reach the unit are lost on the way: neither applied nor answered.
    int dropsLeft = 0;
    // How long the unit takes to act on a switch, delays, power-up outputs or names: the change
    // shows in its replies only after that (an acknowledgement goes out at once).
    std::chrono::milliseconds lag{0};
    // Requests taken but not yet acted on, oldest first.
    struct PendingChange {
        std::chrono::steady_clock::time_point due;
        std::vector<uint8_t> frame;

        bool operator==(const PendingChange&) const = default;
    };
    std::vector<PendingChange> pending;

    bool operator==(const SimUnit&) const = default;
};

// Distinct, plausible defaults for the unit at position index (0-based) listening on address
// with the given netmask.
SimUnit DefaultUnit(int index, uint32_t address, uint32_t netmask);

// Names with the first byte 0xFF: the unit holds none.
protocol::ChannelNames NoChannelNames();

// Writes text into a field of fieldSize bytes, zero after it. A text of exactly fieldSize bytes
// fills the field with no zero (a unit may send that); a longer one is refused.
bool SetFieldText(uint8_t* field, size_t fieldSize, std::string_view text);

}  // namespace quarventa::unitsim
