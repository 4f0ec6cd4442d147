#include <gtest/gtest.h>

#include <cstring>

#include "cli/Arguments.h"
#include "protocol/UnitInfo.h"

using namespace quarventa;
using namespace quarventa::cli;

namespace {

// Fills the slots in order, copying the characters without a terminator, so a 16-character text
// leaves none in its slot. Neither the number of texts nor their length is checked: callers must
// stay within the block.
protocol::ChannelNames NamesOf(std::initializer_list<const char*> texts) {
    protocol::ChannelNames names;
    size_t i = 0;
    for (const char* text : texts) std::memcpy(names.Slot(i++), text, std::strlen(text));
    return names;
}

TEST(CliArguments, ChannelsAreNumbersOrNamesOnTheUnit) {
    const auto names = NamesOf({"Mixer", "Amp", "Amp", "Sub", "", "", "", "0123456789abcdef"});
    const struct {
        const char* text;
        int channel;  // 0: a usage error
    } cases[] = {
        {"1", 1},
        {"8", 8},
        {"0", 0},
        {"9", 0},
        {"01", 1},
        {"Mixer", 1},
        {"Sub", 4},
        {"Amp", 0},              // two channels carry it
        {"mixer", 0},            // names are matched as they stand
        {"0123456789abcde", 8},  // a full slot is shown cut to what a name can hold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto channelArg = ParseChannel(c.text);
        // Either step may refuse the text. Folding both outcomes into one variant lets the table
        // say just that a case fails, not where.
        const auto channel = std::holds_alternative<ChannelArgument>(channelArg)
                                 ? ResolveChannel(std::get<ChannelArgument>(channelArg), names)
                                 : std::variant<int, Failure>(std::get<Failure>(channelArg));
        if (c.channel == 0) {
            ASSERT_TRUE(std::holds_alternative<Failure>(channel));
            EXPECT_EQ(std::get<Failure>(channel).status, ExitStatus::Usage);
        } else {
            // The streamed message is evaluated only when the assertion fails, and then the
            // variant does hold a Failure, so this std::get cannot throw.
            ASSERT_TRUE(std::holds_alternative<int>(channel)) << std::get<Failure>(channel).message;
            EXPECT_EQ(std::get<int>(channel), c.channel);
        }
    }
}

TEST(CliArguments, DelaysNotGivenKeepWhatTheUnitReportsButNeverLeaveTheRange) {
    protocol::OutputSettings reported;
    // Channels 1 to 8 report 10 to 17 seconds, so a value kept from the wrong channel would show.
    for (int i = 0; i < 8; ++i) reported.delays[static_cast<size_t>(i)].seconds = 10 + i;
    const auto names = NamesOf({"A", "B", "C", "D", "E", "F", "G", "H"});
    const auto plan = ParseDelays({"2=0", "H=300"});
    ASSERT_TRUE(std::holds_alternative<DelayPlan>(plan));
    const auto delays = ApplyDelays(std::get<DelayPlan>(plan), reported, names);
    ASSERT_TRUE(std::holds_alternative<protocol::DelayEntries>(delays));
    const auto& entries = std::get<protocol::DelayEntries>(delays);
    // Arguments count channels from 1 and entries from 0: "2=0" lands in entry 1, and H, the
    // eighth name, in entry 7. Entry 6 keeps its reported 10 + 6 = 16.
    EXPECT_EQ(entries[0].seconds, 10);
    EXPECT_EQ(entries[1].seconds, 0);
    EXPECT_EQ(entries[6].seconds, 16);
    EXPECT_EQ(entries[7].seconds, 300);

    // The plan sets channels 2 and 8 only, so the 301 on channel 4 would be carried over from the
    // report. The whole result is refused rather than that delay being clamped.
    reported.delays[3].seconds = 301;  // the window would not send that either
    EXPECT_TRUE(
        std::holds_alternative<Failure>(ApplyDelays(std::get<DelayPlan>(plan), reported, names)));
    EXPECT_TRUE(std::holds_alternative<Failure>(
        ApplyDelays(std::get<DelayPlan>(ParseDelays({"2=1", "B=2"})), reported, names)))
        << "the same channel twice";
    // These fail while parsing, before any report is at hand. 301 is one past the 300 accepted
    // above, and the empty text makes "1=", which is no delay.
    for (const char* bad : {"-1", "301", "abc", "", "1.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(std::holds_alternative<Failure>(ParseDelays({std::string("1=") + bad})));
    }
}

TEST(CliArguments, RenamedSlotsAreZeroFilledAndTheOthersKeepTheirBytes) {
    auto current = NamesOf({"Mixer", "Amp L"});
    current.Slot(1)[10] = 'x';  // a byte behind the terminator of a name left alone
    const auto changes = ParseNames({"Mixer=Desk", "3=Über"});
    ASSERT_TRUE(std::holds_alternative<NameChanges>(changes));
    const auto names = ApplyNames(std::get<NameChanges>(changes), current);
    ASSERT_TRUE(std::holds_alternative<protocol::ChannelNames>(names));
    const auto& block = std::get<protocol::ChannelNames>(names);
    EXPECT_EQ(block.SlotText(0), "Desk");
    EXPECT_EQ(block.Slot(0)[5], 0) << "zero-filled, not 'r' from Mixer";
    EXPECT_EQ(block.SlotText(2), "Über");
    // Fails if the block were rebuilt from the names as text, since "Amp L" ends at byte 5 and the
    // x sits at byte 10.
    EXPECT_EQ(block.Slot(1)[10], 'x');
    // Sixteen characters would fill the slot and leave no room for a terminator, so fifteen is the
    // longest name. An empty name is allowed, unlike an empty delay.
    EXPECT_TRUE(std::holds_alternative<Failure>(ParseNames({"1=0123456789abcdef"})));
    EXPECT_TRUE(std::holds_alternative<NameChanges>(ParseNames({"1=0123456789abcde", "2="})));
}

}  // namespace
