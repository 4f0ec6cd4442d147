/*
 * Looks up frame letters in the catalogue, and checks at compile time that payload lengths written
 * there as plain numbers match the sizes of the records they carry.
 */
#include "CommandLetters.h"

#include "ChannelNames.h"
#include "FrameHandler.h"
#include "OutputSettings.h"
#include "UnitInfo.h"

namespace quarventa::protocol {

namespace {

// Used by the assertions below. A letter missing from the table would be given the first entry's
// lengths.
constexpr const CommandLetter& Entry(FrameCommand letter) {
    for (const CommandLetter& entry : kCommandLetters) {
        if (entry.letter == letter) return entry;
    }
    return kCommandLetters[0];  // not reached for a letter of the enum
}

// The table keeps lengths as int because kNoFrame is -1; converting the sizes keeps the
// comparisons signed.
constexpr int Size(size_t bytes) {
    return static_cast<int>(bytes);
}

// The lengths are the records' own sizes.
static_assert(Entry(FrameCommand::UnitInfoReport).replyLength == Size(UnitInfo::kSize));
static_assert(Entry(FrameCommand::WriteUnitInfo).requestLength == Size(UnitInfo::kSize));
static_assert(Entry(FrameCommand::GetStatus).replyLength == Size(kStatusPayloadSize));
static_assert(Entry(FrameCommand::WriteDelays).requestLength == Size(kDelayEntriesSize));
static_assert(Entry(FrameCommand::WritePowerUpOutputs).requestLength ==
              Size(std::tuple_size_v<PowerUpFlags>));
static_assert(Entry(FrameCommand::WriteChannelNames).requestLength == Size(ChannelNames::kSize));
static_assert(Entry(FrameCommand::GetChannelNames).replyLength == Size(ChannelNames::kSize));

}  // namespace

// Compares as raw bytes, so any value can be asked for. The result points into the constant table
// and stays valid.
const CommandLetter* FindCommandLetter(uint8_t letter) {
    for (const CommandLetter& entry : kCommandLetters) {
        if (static_cast<uint8_t>(entry.letter) == letter) return &entry;
    }
    return nullptr;
}

}  // namespace quarventa::protocol
