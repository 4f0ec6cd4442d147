/*
 * Runs typed command lines through RunCommand against a simulator with two units and checks the
 * changed units, the returned datagram or the message. Commands that alter a unit act on the
 * simulator directly, while send hands back a datagram in the result for the caller to send. The
 * endpoint passed along is the last peer heard from, which supplies the destination when send
 * names none. Refused lines must leave the units as they were.
 */
#include <gtest/gtest.h>

#include <functional>

#include "SimCommands.h"

using namespace quarventa;
using namespace quarventa::unitsim;

namespace {

constexpr uint32_t kUnit1 = 0x0A010A0A;  // 10.1.10.10
constexpr uint32_t kUnit2 = 0x0A010A0B;
constexpr Endpoint kController{0x0A010A01, 1202};

class Commands : public ::testing::Test {
  public:
    // Public because the checks in the case table reach it through a Commands reference, and a
    // derived test class may not use protected members through a reference to its base.
    SimUnit& Unit(int i) { return m_simulator.Units()[static_cast<size_t>(i)]; }

  protected:
    CommandResult Run(std::string_view line, Endpoint lastPeer = kController) {
        return RunCommand(line, m_simulator, lastPeer);
    }
    UnitSimulator m_simulator{
        {DefaultUnit(0, kUnit1, 0xFFFFFF00), DefaultUnit(1, kUnit2, 0xFFFFFF00)}};
};

// Units are named by number from 1, by address or by all. In the channels case the first digit
// becomes the highest bit, so 10100000 gives 0xA0.
TEST_F(Commands, ChangeTheUnitTheyName) {
    const struct {
        const char* line;
        std::function<bool(Commands&)> changed;
    } cases[] = {
        {"silence 1", [](Commands& t) { return t.Unit(0).silenced && !t.Unit(1).silenced; }},
        {"silence all", [](Commands& t) { return t.Unit(0).silenced && t.Unit(1).silenced; }},
        {"refuse 10.1.10.11",
         [](Commands& t) { return t.Unit(1).refusesConnects && !t.Unit(0).refusesConnects; }},
        {"refuse-submits 2",
         [](Commands& t) { return t.Unit(1).refusesSubmits && !t.Unit(0).refusesSubmits; }},
        {"drop all 2",
         [](Commands& t) { return t.Unit(0).dropsLeft == 2 && t.Unit(1).dropsLeft == 2; }},
        {"channel 2 8 on", [](Commands& t) { return t.Unit(1).status.IsChannelOn(8); }},
        {"channel 1 1 off", [](Commands& t) { return !t.Unit(0).status.IsChannelOn(1); }},
        {"channels 2 10100000", [](Commands& t) { return t.Unit(1).status.channelBits == 0xA0; }},
        {"chname 1 3 Front Fill",
         [](Commands& t) { return t.Unit(0).names.SlotText(2) == "Front Fill"; }},
        {"chname 1 3", [](Commands& t) { return t.Unit(0).names.SlotText(2).empty(); }},
        // The second unit holds no names: naming one channel leaves the others empty.
        {"chname 2 1 Only",
         [](Commands& t) {
             return t.Unit(1).names.SlotText(0) == "Only" && t.Unit(1).names.SlotText(1).empty();
         }},
        {"nonames 1", [](Commands& t) { return t.Unit(0).names.bytes[0] == 0xFF; }},
        {"name 2 Truck  Two",
         [](Commands& t) {
             // Compares ten bytes, 5 + 2 + 3, so both blanks inside the name must survive the
             // splitting into words.
             return std::string(t.Unit(1).info.name.data(), t.Unit(1).info.name.data() + 10) ==
                    "Truck  Two";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from the same units. Without the copy put back below, the silence all
        // case would leave both units silenced for the cases after it.
        const UnitSimulator before = m_simulator;
        const CommandResult result = Run(c.line);
        EXPECT_TRUE(result.ok) << result.message;
        EXPECT_TRUE(c.changed(*this));
        m_simulator = before;
    }
    Run("silence all");
    Run("resume 2");
    EXPECT_TRUE(Unit(0).silenced);
    EXPECT_FALSE(Unit(1).silenced);
}

// A sender without a port gets 1202, and hex bytes may be grouped freely: 5a5a 41 0100 gives five
// bytes.
TEST_F(Commands, SendBuildsTheRawDatagram) {
    const CommandResult fromPort = Run("send 2:1203 10.1.10.1:1202 5a5a 41 0100");
    ASSERT_TRUE(fromPort.ok) << fromPort.message;
    ASSERT_TRUE(fromPort.send);
    EXPECT_EQ(fromPort.send->from, (Endpoint{kUnit2, 1203}));
    EXPECT_EQ(fromPort.send->to, (Endpoint{0x0A010A01, 1202}));
    EXPECT_EQ(fromPort.send->bytes, (std::vector<uint8_t>{0x5A, 0x5A, 0x41, 0x01, 0x00}));

    // With no destination in the line, the datagram goes to the last peer's address, but to port
    // 1202 and not to the 4000 it sent from.
    const CommandResult toLastPeer = Run("send 10.1.10.10 ff", {0x0A010A63, 4000});
    ASSERT_TRUE(toLastPeer.send);
    EXPECT_EQ(toLastPeer.send->from, (Endpoint{kUnit1, 1202}));
    EXPECT_EQ(toLastPeer.send->to, (Endpoint{0x0A010A63, 1202})) << "the units' port";
}

// Among the limits tested are a channel name of 17 characters, a unit name of 33, and ports 0 and
// 99999. Addresses with a leading zero are refused; some parsers read 010 as octal, which would
// make it 8.
TEST_F(Commands, MistakesAreRefusedAndChangeNothing) {
    const char* const lines[] = {
        "",
        "dance 1",
        "silence",
        "silence 0",
        "silence 3",
        "silence 10.1.10.99",
        "silence 10.1.10.010",
        "resume 1 2",
        "channel 1 9 on",
        "channel 1 0 on",
        "channel 1 3 maybe",
        "channels 1 1010",
        "chname 1 9 x",
        "chname 1 1 0123456789abcdefX",
        "name 1 123456789012345678901234567890123",
        "nonames",
        "send 1",
        "send 9 00",
        "send 1 10.1.10.1 0g",
        "send 1 10.1.10.1",
        "send 1:99999 10.1.10.1 00",
        "send 1 10.1.10.1:0 00",
        "send 010.1.10.10 10.1.10.1 00",
        "send 1 10.1.10.01 00",
        "list more",
        "drop 1",
        "drop 1 -1",
        "drop 1 two",
        "refuse-submits",
    };
    const UnitSimulator before = m_simulator;
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const CommandResult result = Run(line);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.empty());
        EXPECT_FALSE(result.send);
    }
    // Compared once after all the lines, so a command that changes a unit before it finds the
    // mistake is caught here.
    EXPECT_EQ(m_simulator.Units(), before.Units());
    EXPECT_FALSE(Run("send 1 00", {}).ok) << "no destination and nobody heard yet";
}

// The newline directly after the first unit's channel digits is part of the match, so a stray
// silenced flag on that unit would fail it.
TEST_F(Commands, ListShowsEachUnitsState) {
    Run("silence 2");
    const CommandResult result = Run("list");
    ASSERT_TRUE(result.ok);
    EXPECT_NE(result.message.find("1 10.1.10.10 reports 10.1.10.10 name 'Stage Rack A' channels "
                                  "11000000\n"),
              std::string::npos)
        << result.message;
    EXPECT_NE(result.message.find("2 10.1.10.11 reports 10.1.10.11 name 'Stage Rack B' channels "
                                  "01100000 silenced\n"),
              std::string::npos)
        << result.message;
}

}  // namespace
