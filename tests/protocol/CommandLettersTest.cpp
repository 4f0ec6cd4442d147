/*
 * Holds the table of command letters against three things: the enum's letters, the frames the
 * request builders make, and the payload lengths a letter may carry. Each test looks entries up
 * with FindCommandLetter, which must give null for a byte that is no command. The expected letters
 * and the list of builders are written out by hand here, so they have to grow together with the
 * table.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/CommandLetters.h"
#include "protocol/Requests.h"

using namespace quarventa::protocol;

namespace {

TEST(CommandLetters, HoldEachLetterOfTheEnumOnceAndNoOther) {
    const std::set<uint8_t> letters = {'0', 'A', 'E', 'F', 'H', 'I', 'J', 'K', 'L'};
    std::set<std::string> names;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        const auto letter = static_cast<uint8_t>(byte);
        SCOPED_TRACE(byte);
        const CommandLetter* entry = FindCommandLetter(letter);
        ASSERT_EQ(entry != nullptr, letters.count(letter) == 1);
        if (!entry) continue;
        EXPECT_EQ(static_cast<uint8_t>(entry->letter), letter);
        names.insert(entry->name);
    }
    // Nine distinct names rule out a name used twice. The table's own size rules out a second
    // entry for one letter, which a lookup by letter cannot show.
    EXPECT_EQ(names.size(), letters.size());
    EXPECT_EQ(kCommandLetters.size(), letters.size());
}

// The lengths are those of the frames the controller builds; a letter it never sends has none.
TEST(CommandLetters, GiveEachBuiltRequestItsPayloadLength) {
    const Frame requests[] = {
        BuildConnect(),
        BuildSwitchChannel(2, true),
        BuildWriteUnitInfo({}),
        BuildGetStatus(),
        BuildWriteDelays({}),
        BuildWritePowerUpOutputs({}),
        BuildWriteChannelNames({}),
        BuildGetChannelNames(),
    };
    std::set<uint8_t> built;
    for (const Frame& request : requests) {
        // Byte 2 is the command letter, after the two magic bytes.
        SCOPED_TRACE(static_cast<char>(request.bytes[2]));
        const CommandLetter* entry = FindCommandLetter(request.bytes[2]);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->requestLength, static_cast<int>(request.size() - kHeaderSize));
        EXPECT_TRUE(entry->Carries(static_cast<uint16_t>(request.size() - kHeaderSize)));
        built.insert(request.bytes[2]);
    }
    // A letter no builder reached must say kNoFrame, so a new builder fails here until it joins
    // the list above.
    for (const CommandLetter& entry : kCommandLetters) {
        if (built.count(static_cast<uint8_t>(entry.letter)) == 0) {
            EXPECT_EQ(entry.requestLength, CommandLetter::kNoFrame) << entry.name;
        }
    }
}

struct CarriesCase {
    FrameCommand letter;
    uint16_t payloadLength;
    bool carried;
};

// A length passes if the request or the reply has it: GetStatus goes out with 0 bytes and comes
// back with 76, so 75 fits neither.
TEST(CommandLetters, CarryTheLengthsOfEitherDirectionOnly) {
    const CarriesCase cases[] = {
        {FrameCommand::UnitInfoReport, 100, true}, {FrameCommand::UnitInfoReport, 0, false},
        {FrameCommand::GetStatus, 0, true},        {FrameCommand::GetStatus, 76, true},
        {FrameCommand::GetStatus, 75, false},      {FrameCommand::WriteDelays, 48, true},
        {FrameCommand::WriteDelays, 0, true},      {FrameCommand::WriteChannelNames, 0, false},
        {FrameCommand::SwitchChannel, 100, false}, {FrameCommand::Connect, 0, true},
    };
    for (const CarriesCase& c : cases) {
        const CommandLetter* entry = FindCommandLetter(static_cast<uint8_t>(c.letter));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Carries(c.payloadLength), c.carried)
            << entry->name << " " << c.payloadLength;
    }
}

}  // namespace
