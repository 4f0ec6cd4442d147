#include "SimUnit.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quarventa::unitsim {

namespace {

constexpr const char* kUnitNames[] = {"Stage Rack A", "Stage Rack B", "FOH Rack",
                                      "Monitor Rack", "Amp Room",     "Broadcast Rack"};
constexpr const char* kVersions[] = {"V2.13", "V2.13", "V2.10", "V3.01", "V2.07", "V3.02"};
constexpr const char* kChannelNameSets[][8] = {
    {"Mixer", "Amp L", "Amp R", "Sub L", "Sub R", "Monitors", "Lights", "Spare"},
    {},  // the second unit holds no names
    {"Desk", "Rack Fans", "Processor", "Amp 1", "Amp 2", "Amp 3", "Amp 4", "Stage Box"},
};

template <typename T, size_t N>
constexpr size_t CountOf(const T (&)[N]) {
    return N;
}

}  // namespace

protocol::ChannelNames NoChannelNames() {
    protocol::ChannelNames names;
    names.bytes[0] = protocol::ChannelNames::kNoNamesMarker;
    return names;
}

bool SetFieldText(uint8_t* field, size_t fieldSize, std::string_view text) {
    if (text.size() > fieldSize) {
        return false;
    }
    std::memset(field, 0, fieldSize);
    std::copy(text.begin(), text.end(), field);
    return true;
}

SimUnit DefaultUnit(int index, uint32_t address, uint32_t netmask) {
    const size_t i = static_cast<size_t>(index);
    SimUnit unit;
    unit.homeAddress = address;
    unit.homeNetmask = netmask;
    protocol::UnitInfo& info = unit.info;

    const std::string name = i < CountOf(kUnitNames) ? std::string(kUnitNames[i])
                                                     : "Sequencer " + std::to_string(index + 1);
    SetFieldText(info.name.data(), info.name.size(), name);
    SetFieldText(info.version.data(), info.version.size(), kVersions[i % CountOf(kVersions)]);
    info.ipAddress = address;
    info.subnetMask = netmask;
    info.gateway = (address & netmask) | 1;
    // Locally administered (0x02), the low three bytes from the address: distinct per unit.
    info.mac = {0x02,
                0x51,
                0x56,
                static_cast<uint8_t>(address >> 16),
                static_cast<uint8_t>(address >> 8),
                static_cast<uint8_t>(address)};
    info.idCode = static_cast<uint8_t>(index + 1);
    info.identity = {'Q',
                     'V',
                     'S',
                     0x01,
                     static_cast<uint8_t>(address >> 24),
                     static_cast<uint8_t>(address >> 16),
                     static_cast<uint8_t>(address >> 8),
                     static_cast<uint8_t>(address),
                     static_cast<uint8_t>(index + 1),
                     0x20,
                     0x24,
                     0x5A};

    unit.status.unitId = static_cast<uint8_t>(index + 1);
    // A cascade of index + 1 units headed by this one.
    for (size_t c = 0; c <= std::min<size_t>(i, 15); ++c) {
        unit.status.cascadeIds[c] = static_cast<uint8_t>(index + 1 + static_cast<int>(c));
    }
    unit.status.channelBits = static_cast<uint8_t>(0xC0 >> (i % 7));

    for (int ch = 0; ch < protocol::kChannelCount; ++ch) {
        unit.settings.delays[static_cast<size_t>(ch)].seconds = ((ch + 1) * (index + 1)) % 301;
    }
    unit.settings.powerUpOn[0] = 1;
    unit.settings.powerUpOn[i % 8] = 1;

    const size_t set = i % CountOf(kChannelNameSets);
    if (kChannelNameSets[set][0] == nullptr) {
        unit.names = NoChannelNames();
    } else {
        for (size_t ch = 0; ch < std::size(kChannelNameSets[set]); ++ch) {
            SetFieldText(unit.names.Slot(ch), protocol::ChannelNames::kSlotSize,
                         kChannelNameSets[set][ch]);
        }
    }
    return unit;
}

}  // namespace quarventa::unitsim
