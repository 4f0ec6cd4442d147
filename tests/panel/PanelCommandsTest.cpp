/*
 * Tests the operator's commands: channel buttons, delay and power-up submits, the delay arrows,
 * the names dialog and the notices that follow a submit. A test fills in the fake view, calls the
 * handler on the panel core, then checks the bytes the fake sender recorded, the values the core
 * stored and the messages shown. Commands that send need a connection first, or they end in a
 * warning. Submit notices come by a longer path: an acknowledgement is fed in, and the next tick
 * opens the message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "PanelFakes.h"
#include "engine/WholeNumber.h"

namespace quarventa::panel::testing {
namespace {

// Text and title as the view records them. They are compared as whole pairs, so the wording here
// must match the panel's to the letter.
const std::pair<std::string, std::string> kGuard{"Please connect machine first!", "Warning"};
const std::pair<std::string, std::string> kNotice{"Param submit succeed!", "Warring"};

class CommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { h.core.Initialise(""); }
    // Connecting sends requests of its own. Clearing them lets a test count from zero and take the
    // last datagram as the command's.
    void ConnectQuietly() {
        h.Connect();
        h.sender.sent.clear();
    }
    PanelHarness h;
};

// The handlers take different arguments, so each is wrapped in a function that needs only the
// core.
struct GuardCase {
    const char* what;
    std::function<void(PanelCore&)> command;
};

class ConnectionGuard : public ::testing::TestWithParam<GuardCase> {};

// The connection check has to come first. The typed 5 must not reach the stored delay entries,
// channel 3's remembered state (index 2) must stay 0, and the warning is the one message shown.
TEST_P(ConnectionGuard, RefusesBeforeStoringOrSending) {
    PanelHarness h;
    h.core.Initialise("");
    h.view.delays[0] = "5";
    GetParam().command(h.core);
    ASSERT_EQ(h.view.messages.size(), 1u);
    EXPECT_EQ(h.view.messages[0], kGuard);
    EXPECT_TRUE(h.sender.sent.empty());
    EXPECT_EQ(h.core.Params().channelState[2], 0u);
    EXPECT_EQ(h.core.Commands().DelayEntries()[0].seconds, 0);
    EXPECT_EQ(h.view.delayRangeMessages, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ConnectionGuard,
    ::testing::Values(GuardCase{"channel", [](PanelCore& c) { c.OnChannelButton(3); }},
                      GuardCase{"delays", [](PanelCore& c) { c.OnSubmitDelays(); }},
                      GuardCase{"powerUp", [](PanelCore& c) { c.OnSubmitPowerUp(); }}),
    [](const auto& row) { return std::string(row.param.what); });

// The request is the opposite of what the button shows: channel 3 is checked, so it asks for off.
// Byte 3 of the frame carries the channel and byte 5 the wanted state. The remembered states count
// from 0, so channel 3 is at index 2.
TEST_F(CommandsTest, ChannelButtonAsksForTheOtherStateAndRemembersIt) {
    ConnectQuietly();
    h.view.channelChecked[3] = true;
    h.core.OnChannelButton(3);
    // Channel 3 switched off: 5A 5A 45 03 00 00 00 00 00 0D 00 00 00.
    EXPECT_EQ(h.sender.Last().bytes,
              (std::vector<uint8_t>{0x5A, 0x5A, 0x45, 0x03, 0, 0, 0, 0, 0, 0x0D, 0, 0, 0}));
    EXPECT_EQ(h.sender.Last().host, kTarget);
    EXPECT_EQ(h.core.Params().channelState[2], 0u);

    // The press does not change the button's look, so a second press reads the same look and asks
    // for on again instead of flipping back.
    h.view.channelChecked[5] = false;
    h.core.OnChannelButton(5);
    h.core.OnChannelButton(5);  // no reply in between: the same request again
    ASSERT_EQ(h.sender.sent.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(h.sender.sent[i].bytes[3], 5);
        EXPECT_EQ(h.sender.sent[i].bytes[5], 1);
    }
    EXPECT_EQ(h.core.Params().channelState[4], 1u);
    EXPECT_FALSE(h.view.channelChecked[5]);  // the look follows the next status reply
}

struct NumberCase {
    const char* text;
    int32_t value;
};

class WholeNumbers : public ::testing::TestWithParam<NumberCase> {};

// White space around the number and a leading sign are accepted. Other text, including a number
// followed by letters, gives 0, and so does a value beyond 32 bits: 2147483648 is not clamped to
// 2147483647. Because 0 is also a real value, a caller cannot tell bad text from the result alone.
TEST_P(WholeNumbers, ReadAsTheDialogDoes) {
    EXPECT_EQ(engine::ReadWholeNumber(GetParam().text), GetParam().value)
        << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WholeNumbers,
    ::testing::Values(NumberCase{"300", 300}, NumberCase{"0", 0}, NumberCase{"-1", -1},
                      NumberCase{"abc", 0}, NumberCase{"", 0}, NumberCase{"  42", 42},
                      NumberCase{"+7", 7}, NumberCase{"-", 0}, NumberCase{"12a", 0},
                      NumberCase{"4 ", 4}, NumberCase{" 4\t", 4}, NumberCase{"4 4", 0},
                      NumberCase{"\xEF\xBC\x93", 0}, NumberCase{"2147483647", 2147483647},
                      NumberCase{"-2147483648", INT32_MIN}, NumberCase{"2147483648", 0},
                      NumberCase{"99999999999999999999", 0}),
    [](const auto& row) { return CaseName(row.param.text, row.index); });

// The seconds are what the core has stored for the entry afterwards, even when nothing is sent:
// 301 and -1 are stored and then refused, while unreadable text is stored as 0.
struct DelayCase {
    const char* text;
    bool sent;
    int32_t seconds;
};

class DelaySubmit : public ::testing::TestWithParam<DelayCase> {};

// The text under test goes in the fourth edit, between good values. The entries are read in order
// and the reading stops at a bad one, so entry 4 is still 0 although "5" was typed there. One bad
// entry keeps the whole frame from being sent.
TEST_P(DelaySubmit, SendsOnlyValuesInRange) {
    const DelayCase& c = GetParam();
    PanelHarness h;
    h.core.Initialise("");
    h.Connect();
    h.sender.sent.clear();
    h.view.delays = {"1", "2", "3", c.text, "5", "6", "7", "8"};
    h.core.OnSubmitDelays();
    EXPECT_EQ(h.view.delays[3], c.text);  // the edit keeps what was typed
    EXPECT_EQ(h.core.Commands().DelayEntries()[3].seconds, c.seconds);
    if (!c.sent) {
        EXPECT_TRUE(h.sender.sent.empty());
        EXPECT_EQ(h.view.delayRangeMessages, 1);
        EXPECT_EQ(h.core.Commands().DelayEntries()[4].seconds, 0);  // stopped at the bad one
        return;
    }
    EXPECT_EQ(h.view.delayRangeMessages, 0);
    ASSERT_EQ(h.sender.sent.size(), 1u);
    const auto& b = h.sender.Last().bytes;
    // A 13-byte header and eight entries of 6 bytes: 13 + 48 = 61. Entry i starts at 13 + 6 * i,
    // so the fourth is at 13 + 18 and the last at 13 + 42.
    ASSERT_EQ(b.size(), 61u);
    EXPECT_EQ(b[2], 'I');
    // The seconds follow the entry's first two bytes, lowest byte first: 300 is 0x012C and arrives
    // as 2C 01 00 00.
    const int32_t sent = static_cast<int32_t>(b[13 + 18 + 2] | b[13 + 18 + 3] << 8 |
                                              b[13 + 18 + 4] << 16 | b[13 + 18 + 5] << 24);
    EXPECT_EQ(sent, c.seconds);
    EXPECT_EQ(b[13 + 42 + 2], 8);
    EXPECT_EQ(b[13 + 18], 0);
    EXPECT_EQ(b[13 + 19], 0);
}

// 0 and 300 are the accepted ends, with -1 and 301 just outside. Blanks around a number do not
// spoil it, but a blank inside it does.
INSTANTIATE_TEST_SUITE_P(Texts, DelaySubmit,
                         ::testing::Values(DelayCase{"300", true, 300}, DelayCase{"0", true, 0},
                                           DelayCase{"301", false, 301}, DelayCase{"-1", false, -1},
                                           DelayCase{"300 ", true, 300},
                                           DelayCase{" 42\t", true, 42}, DelayCase{"+7", true, 7},
                                           // not a number: refused, never sent as 0
                                           DelayCase{"abc", false, 0}, DelayCase{"", false, 0},
                                           DelayCase{"   ", false, 0}, DelayCase{"12abc", false, 0},
                                           DelayCase{"1 2", false, 0},
                                           DelayCase{"99999999999", false, 0},
                                           DelayCase{"\xEF\xBC\x93\xEF\xBC\x90", false, 0}),
                         [](const auto& row) { return CaseName(row.param.text, row.index); });

struct SpinCase {
    const char* text;
    SpinDirection direction;
    int steps;  // more than one: the arrow held
    const char* result;
};

class DelaySpin : public ::testing::TestWithParam<SpinCase> {};

// The arrows work on the edit's text alone, with neither Initialise nor a connection before them.
// Each step reads what the step before wrote, as when the arrow is held.
TEST_P(DelaySpin, MovesByOneWithinBounds) {
    PanelHarness h;
    h.view.delays[6] = GetParam().text;
    for (int i = 0; i < GetParam().steps; ++i) {
        h.core.OnDelaySpin(6, GetParam().direction);
    }
    EXPECT_EQ(h.view.delays[6], GetParam().result);
}

constexpr auto kUp = SpinDirection::Up;
constexpr auto kDown = SpinDirection::Down;

// Up adds one only below 300 and down takes one only above 0: from 298, five steps up give 299,
// 300 and then no change. A value already outside moves back one at a time, 350 to 349 and -4 to
// -3, and is not pulled to the bound. Unreadable text counts as 0, so "abc" goes up to 1. The edit
// is rewritten as a plain number even when the value stands still, which drops the blank in "300
// ".
INSTANTIATE_TEST_SUITE_P(
    Steps, DelaySpin,
    ::testing::Values(SpinCase{"10", kUp, 1, "11"}, SpinCase{"10", kDown, 1, "9"},
                      SpinCase{"10", kUp, 3, "13"}, SpinCase{"10", kDown, 3, "7"},
                      SpinCase{"300", kUp, 1, "300"}, SpinCase{"298", kUp, 5, "300"},
                      SpinCase{"0", kDown, 1, "0"}, SpinCase{"2", kDown, 5, "0"},
                      SpinCase{"abc", kUp, 1, "1"}, SpinCase{"abc", kDown, 1, "0"},
                      SpinCase{"-4", kUp, 1, "-3"}, SpinCase{"-4", kDown, 1, "-4"},
                      SpinCase{"300 ", kUp, 1, "300"}, SpinCase{" 7 ", kDown, 1, "6"},
                      SpinCase{"12abc", kUp, 1, "1"}, SpinCase{"99999999999", kDown, 1, "0"},
                      SpinCase{"350", kDown, 1, "349"}),
    [](const auto& row) {
        // Direction and step count go into the name because the same text appears in several rows.
        return CaseName(std::string(row.param.text) + (row.param.direction == kUp ? "up" : "down") +
                            std::to_string(row.param.steps),
                        row.index);
    });

// The view numbers its boxes from 1 and leaves index 0 unused, so the payload begins with
// powerUp[1]. The frame is 13 + 8 = 21 bytes.
TEST_F(CommandsTest, PowerUpSubmitSendsAllEightFlagsAsOneOrZero) {
    ConnectQuietly();
    h.view.powerUp = {false, true, false, true, true, false, false, false, true};
    h.core.OnSubmitPowerUp();
    ASSERT_EQ(h.sender.sent.size(), 1u);
    const auto& b = h.sender.Last().bytes;
    ASSERT_EQ(b.size(), 21u);
    EXPECT_EQ(b[2], 'J');
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 13, b.end()),
              (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 0, 1}));
}

// Here the check comes after the storing, unlike the other commands: the new caption stays on the
// panel, the warning follows and nothing is sent. The dialog counts names from 0, so names[1] is
// the caption of channel 2.
TEST_F(CommandsTest, RenamingWhileNotConnectedKeepsCaptionsThenWarns) {
    h.view.namesDialog = [](const ChannelNameTexts& shown) {
        ChannelNameTexts names = shown;
        names[1] = "Amp";
        return std::optional(names);
    };
    h.core.OnEditNames();
    EXPECT_EQ(h.view.captions[2], "Amp");
    ASSERT_EQ(h.view.messages.size(), 1u);
    EXPECT_EQ(h.view.messages[0], kGuard);
    EXPECT_TRUE(h.sender.sent.empty());
}

// An empty result means cancelled. Counting the runs proves that the dialog was opened; without
// that, the remaining checks would also pass if the handler did nothing.
TEST_F(CommandsTest, CancelledRenameChangesNothing) {
    ConnectQuietly();
    int runs = 0;
    h.view.namesDialog = [&](const ChannelNameTexts&) -> std::optional<ChannelNameTexts> {
        ++runs;
        return std::nullopt;
    };
    h.core.OnEditNames();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(h.view.captions[1], "CH1");
    EXPECT_EQ(h.core.ChannelNames(), protocol::ChannelNames::Defaults());
    EXPECT_TRUE(h.view.messages.empty());
    EXPECT_TRUE(h.sender.sent.empty());
}

TEST_F(CommandsTest, RenameSendsChangedNamesAndUntouchedOnesByteForByte) {
    h.Connect();
    std::vector<uint8_t> unitNames(128, 0x77);  // slots full of bytes, none terminated
    // The nine bytes are "Lamp", its terminator and "junk", so the first slot has bytes behind its
    // text that must come back unchanged.
    std::memcpy(unitNames.data(), "Lamp\0junk", 9);
    h.Feed(Reply('L', 0, unitNames));
    h.sender.sent.clear();
    h.view.namesDialog = [&](const ChannelNameTexts&) {
        // A names reply while the dialog is open changes slot 3 of the block, not what the
        // dialog shows.
        std::vector<uint8_t> later = unitNames;
        // Offset 32 is the third slot. The reply arrives while the dialog is still open, so "Fan"
        // survives only if the edits are applied to the block as it stands once the dialog has
        // closed.
        std::memcpy(later.data() + 32, "Fan\0", 4);
        h.Feed(Reply('L', 0, later));
        // Every edit cleared, so every name kept, but the second: a name of 16 bytes.
        ChannelNameTexts names;
        // Thirteen letters and one character of three bytes make 16, one more than a name may
        // have. Cutting at 15 would split the character, so it has to go as a whole.
        names[1] = std::string(13, 'B') + "\xE6\xB5\x8B";
        return std::optional(names);
    };
    h.core.OnEditNames();
    ASSERT_EQ(h.sender.sent.size(), 1u);
    const auto& b = h.sender.Last().bytes;
    ASSERT_EQ(b.size(), 141u);
    EXPECT_EQ(b[2], 'K');
    const std::vector<uint8_t> payload(b.begin() + 13, b.end());
    // An empty edit keeps the slot as the unit sent it, including the bytes behind the terminator.
    EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + 16, unitNames.begin()));
    // Cut before the character that would not fit in 15 bytes, then zero-filled.
    EXPECT_EQ(std::string(payload.begin() + 16, payload.begin() + 29), std::string(13, 'B'));
    EXPECT_TRUE(
        std::all_of(payload.begin() + 29, payload.begin() + 32, [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(std::string(payload.begin() + 32, payload.begin() + 35), "Fan");
    EXPECT_TRUE(std::equal(payload.begin() + 48, payload.end(), unitNames.begin() + 48));
    EXPECT_EQ(h.view.captions[2], std::string(13, 'B'));
    EXPECT_EQ(h.view.captions[3], "Fan");
}

TEST_F(CommandsTest, RenameStoresEveryNonEmptyEditAsAWholeSlot) {
    h.Connect();
    // Defaults with junk behind slot 2's terminator, and a name that is not UTF-8 in slot 6.
    protocol::ChannelNames unitNames = protocol::ChannelNames::Defaults();
    // The text "CH3" and its terminator take 4 bytes, so the 12 junk bytes fill the slot to its
    // end.
    std::memset(unitNames.Slot(2) + 4, 0x77, 12);
    std::memcpy(unitNames.Slot(6), "Caf\xE9", 5);
    h.Feed(Reply('L', 0, std::vector<uint8_t>(unitNames.bytes.begin(), unitNames.bytes.end())));
    h.sender.sent.clear();
    ChannelNameTexts shownNames;
    h.view.namesDialog = [&](const ChannelNameTexts& shown) {
        shownNames = shown;
        ChannelNameTexts names = shown;
        // Forty letters are cut to 15, the most a slot takes with its terminator.
        names[0] = std::string(40, 'x');
        names[1] = "";
        names[3].clear();
        for (int i = 0; i < 6; ++i) names[3] += "\xE7\x81\xAF";  // 18 bytes
        names[7] = "Fog machine";
        return std::optional(names);
    };
    h.core.OnEditNames();
    EXPECT_EQ(shownNames[2], "CH3");
    // The byte E9 alone is not valid UTF-8, so the dialog is given the character in its two-byte
    // form, C3 A9.
    EXPECT_EQ(shownNames[6], "Caf\xC3\xA9");

    // Builds the expected slot the way a stored edit must look: the whole slot zeroed first, then
    // the text, so nothing of the old name remains behind it.
    const auto setSlot = [](protocol::ChannelNames& names, size_t slot, std::string_view bytes) {
        std::memset(names.Slot(slot), 0, protocol::ChannelNames::kSlotSize);
        std::memcpy(names.Slot(slot), bytes.data(), bytes.size());
    };
    protocol::ChannelNames expected = unitNames;
    setSlot(expected, 0, std::string(15, 'x'));
    // Slot 1 keeps "CH2"; slot 2 is written back unchanged and re-zeroed behind its text.
    setSlot(expected, 2, "CH3");
    // Six characters of three bytes are 18 bytes; five of them, 15 bytes, are what fits.
    setSlot(expected, 3, "\xE7\x81\xAF\xE7\x81\xAF\xE7\x81\xAF\xE7\x81\xAF\xE7\x81\xAF");
    // The dialog handed back the text it was shown. Storing that text would replace E9 with C3 A9
    // and change a name nobody edited.
    setSlot(expected, 6, "Caf\xE9");  // unedited: its own bytes
    setSlot(expected, 7, "Fog machine");
    EXPECT_EQ(h.core.ChannelNames().bytes, expected.bytes);
    ASSERT_EQ(h.sender.sent.size(), 1u);
    const auto& b = h.sender.Last().bytes;
    EXPECT_TRUE(std::equal(b.begin() + 13, b.end(), expected.bytes.begin(), expected.bytes.end()));
}

// The acknowledgement only sets a flag; the tick opens the notice and clears it. Five more ticks
// therefore add no second message.
TEST_F(CommandsTest, OneNoticePerAcceptedAckAtTheNextTick) {
    ConnectQuietly();
    h.Feed(Reply('I', 1, {}));
    EXPECT_TRUE(h.view.messages.empty());
    h.Ticks(1);
    ASSERT_EQ(h.view.messages.size(), 1u);
    EXPECT_EQ(h.view.messages[0], kNotice);
    h.Ticks(5);
    EXPECT_EQ(h.view.messages.size(), 1u);
    EXPECT_EQ(*h.core.PanelFlags() & PanelCore::kSubmitAckedFlag, 0);
}

TEST_F(CommandsTest, NoticeOpenedDuringANoticeNestsAndTheTimerGoesOn) {
    ConnectQuietly();
    h.Feed(Reply('J', 1, {}));
    int pollsDuringFirst = 0;
    // The hook runs inside the open message, so these ticks are nested in the outer one. Twelve of
    // them contain two polls, which shows that the timer keeps working behind a notice. The count
    // of two messages also shows that the hook does not run again for the second notice.
    h.view.onMessage = [&] {
        const int before = h.sender.Count('H');
        h.Feed(Reply('I', 1, {}));
        h.Ticks(12);  // the second notice opens on the first of these
        pollsDuringFirst = h.sender.Count('H') - before;
    };
    h.Ticks(1);
    ASSERT_EQ(h.view.messages.size(), 2u);
    EXPECT_EQ(h.view.messages[1], kNotice);
    EXPECT_EQ(pollsDuringFirst, 2);

    // An ack that comes in while a notice is open, with no tick in between, is not lost.
    h.Feed(Reply('I', 1, {}));
    // The flag has to be cleared before the message opens. Cleared afterwards, it would wipe out
    // the acknowledgement that came in meanwhile, and the fourth message would never appear.
    h.view.onMessage = [&] { h.Feed(Reply('J', 1, {})); };
    h.Ticks(1);
    EXPECT_EQ(h.view.messages.size(), 3u);
    h.Ticks(1);
    EXPECT_EQ(h.view.messages.size(), 4u);
}

}  // namespace
}  // namespace quarventa::panel::testing
