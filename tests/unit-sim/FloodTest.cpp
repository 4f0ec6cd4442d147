/*
 * Draws datagrams from FloodMix and checks their kind, source address and bytes, then checks how
 * RunCommand turns a typed flood line into a duration, target, kind and destination. A mix is
 * built from a simulator, the index of its target unit and a seed, and the fixture's two units
 * serve as target and other unit. The mixed flood and the flood of new unit reports are tested on
 * the datagrams themselves, while the command tests look just at the returned result. Targets are
 * indexes from 0 in FloodMix and in the result, but numbers from 1 in the typed line.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Flood.h"
#include "SimCommands.h"
#include "protocol/FrameHandler.h"
#include "protocol/OutputSettings.h"

using namespace quarventa;
using namespace quarventa::unitsim;
using protocol::FrameHeader;
using Kind = FloodDatagram::Kind;

namespace {

constexpr uint32_t kMask = 0xFFFFFF00;
constexpr uint32_t kUnit1 = 0x0A010A0A;  // 10.1.10.10
constexpr uint32_t kUnit2 = 0x0A010A0B;
// Port 4000 differs from the units' port 1202, so a flood aimed at the sender's own port would
// fail the command test.
constexpr Endpoint kController{0x0A010A01, 4000};

bool IsWholeFrame(const std::vector<uint8_t>& bytes) {
    // Has to come before the decoding, since taking 13 bytes from a shorter span is undefined. The
    // payload length must then match the remaining bytes exactly, so a cut frame fails and so does
    // one with bytes added.
    if (bytes.size() < protocol::kHeaderSize) return false;
    const FrameHeader h = FrameHeader::Decode(std::span(bytes).first<13>());
    return h.magic == protocol::kFrameMagic && h.headerLength == protocol::kHeaderSize &&
           h.payloadLength == bytes.size() - protocol::kHeaderSize;
}

class FloodTest : public ::testing::Test {
  protected:
    std::vector<FloodDatagram> Take(FloodMix& mix, int count) {
        std::vector<FloodDatagram> taken;
        for (int i = 0; i < count; ++i) taken.push_back(mix.Next());
        return taken;
    }

    UnitSimulator m_simulator{{DefaultUnit(0, kUnit1, kMask), DefaultUnit(1, kUnit2, kMask)}};
};

// Unit 1 is the target, so junk and other-unit frames must come from kUnit1 and status from
// kUnit2. The counts are compared exactly: 900 datagrams give 300 of each kind, which a random
// choice of kind would rarely hit.
TEST_F(FloodTest, MixesJunkOtherUnitFramesAndTargetStatusInEqualShares) {
    m_simulator.Units()[1].silenced = true;  // forged all the same
    FloodMix mix(m_simulator, 1, 7);
    const SimUnit& target = m_simulator.Units()[1];
    std::map<Kind, int> counts;
    std::set<uint8_t> channelStates, otherCommands;
    bool junkLooksLikeAHeader = false;
    for (const FloodDatagram& d : Take(mix, 900)) {
        ++counts[d.kind];
        switch (d.kind) {
            case Kind::Junk:
                EXPECT_LE(d.bytes.size(), FloodMix::kLongestJunk);
                EXPECT_EQ(d.source, kUnit1);
                // One junk datagram starting with the two magic bytes is enough for the test. The
                // size is tested first so that a datagram of fewer than two bytes is not indexed.
                junkLooksLikeAHeader |=
                    d.bytes.size() >= 2 && d.bytes[0] == 0x5A && d.bytes[1] == 0x5A;
                break;
            case Kind::OtherUnit:
                EXPECT_EQ(d.source, kUnit1);
                ASSERT_TRUE(IsWholeFrame(d.bytes));
                otherCommands.insert(d.bytes[2]);
                break;
            case Kind::TargetStatus: {
                EXPECT_EQ(d.source, kUnit2);
                ASSERT_TRUE(IsWholeFrame(d.bytes));
                // Asserted because the spans below have fixed offsets: 20 status bytes from 13 to
                // 33, then 56 bytes of settings from 33 to 89.
                ASSERT_EQ(d.bytes.size(), 13u + protocol::kStatusPayloadSize);
                EXPECT_EQ(d.bytes[2], 'H');
                const auto status =
                    protocol::UnitStatus::Decode(std::span(d.bytes).subspan<13, 20>());
                channelStates.insert(status.channelBits);
                // Only the state is forged; the settings are the unit's own.
                EXPECT_EQ(protocol::OutputSettings::Decode(std::span(d.bytes).subspan<33, 56>()),
                          target.settings);
                break;
            }
            case Kind::NewUnitReport:
                ADD_FAILURE() << "only a reports flood sends these";
                break;
        }
    }
    EXPECT_EQ(counts[Kind::Junk], 300);
    EXPECT_EQ(counts[Kind::OtherUnit], 300);
    EXPECT_EQ(counts[Kind::TargetStatus], 300);
    // Eight channel bits allow 256 states. 300 even draws would show about 177 different ones, so
    // a bound of 100 leaves room for chance and still fails a flood that repeats a few states.
    EXPECT_GT(channelStates.size(), 100u) << "random states";
    EXPECT_TRUE(junkLooksLikeAHeader);
    // The other unit's report and every reply the controller heeds only from its target.
    EXPECT_EQ(otherCommands, (std::set<uint8_t>{'0', 'A', 'H', 'L', 'I', 'J'}));
}

TEST_F(FloodTest, WithOneUnitEverythingComesFromIt) {
    UnitSimulator alone{{DefaultUnit(0, kUnit1, kMask)}};
    FloodMix mix(alone, 0, 1);
    for (const FloodDatagram& d : Take(mix, 60)) {
        EXPECT_EQ(d.source, kUnit1);
        EXPECT_NE(d.kind, Kind::OtherUnit);
    }
}

// The mixes a and b agree in target and seed, and c differs from them in the seed alone.
TEST_F(FloodTest, TheSeedDecidesTheSequence) {
    FloodMix a(m_simulator, 0, 3), b(m_simulator, 0, 3), c(m_simulator, 0, 4);
    std::vector<std::vector<uint8_t>> fromA, fromB, fromC;
    // Drawing in turn also shows that the mixes don't disturb one another: a generator shared by a
    // and b would give them different sequences.
    for (int i = 0; i < 30; ++i) {
        fromA.push_back(a.Next().bytes);
        fromB.push_back(b.Next().bytes);
        fromC.push_back(c.Next().bytes);
    }
    EXPECT_EQ(fromA, fromB);
    EXPECT_NE(fromA, fromC);
}

// The address list includes the target's own kUnit1, which must not appear as a source. The other
// three share 300 reports evenly, 100 each, whether or not a simulated unit lives at the address.
TEST_F(FloodTest, ReportsComeFromEveryAddressButTheTargetsEachANewUnit) {
    constexpr uint32_t kSpare1 = 0x0A010A0C, kSpare2 = 0x0A010A0D;
    FloodMix mix(m_simulator, 0, 5, FloodKind::Reports, {kUnit1, kUnit2, kSpare1, kSpare2});
    std::map<uint32_t, int> perSource;
    std::set<std::vector<uint8_t>> identities;
    for (const FloodDatagram& d : Take(mix, 300)) {
        ASSERT_EQ(d.kind, Kind::NewUnitReport);
        ASSERT_TRUE(IsWholeFrame(d.bytes));
        ASSERT_EQ(d.bytes.size(), 13u + protocol::UnitInfo::kSize);
        EXPECT_EQ(d.bytes[2], '0');
        const auto info = protocol::UnitInfo::Decode(std::span(d.bytes).subspan<13, 100>(),
                                                     protocol::AddressOrder::Network);
        EXPECT_EQ(info.ipAddress, d.source) << "it reports the address it comes from";
        // Listed and aged as a real unit is.
        EXPECT_TRUE(info.identity[0] && info.identity[1] && info.identity[2]);
        identities.emplace(info.identity.begin(), info.identity.end());
        ++perSource[d.source];
    }
    EXPECT_EQ(perSource, (std::map<uint32_t, int>{{kUnit2, 100}, {kSpare1, 100}, {kSpare2, 100}}));
    // As many identities as reports: an address that comes up 100 times brings a new identity each
    // time, so the identity and not the address makes the unit new.
    EXPECT_EQ(identities.size(), 300u);
}

TEST_F(FloodTest, CommandNamesDurationTargetKindAndTheLastSender) {
    const struct {
        const char* line;
        double seconds;
        size_t target;
        FloodKind kind;
    } cases[] = {
        {"flood 10", 10, 0, FloodKind::Mixed},
        {"flood 2.5 2", 2.5, 1, FloodKind::Mixed},
        {"flood 3600 10.1.10.11", 3600, 1, FloodKind::Mixed},
        {"flood 4 reports", 4, 0, FloodKind::Reports},
        {"flood 4 2 reports", 4, 1, FloodKind::Reports},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandResult result = RunCommand(c.line, m_simulator, kController);
        ASSERT_TRUE(result.ok) << result.message;
        // Ends the test before the lines below dereference an empty optional.
        ASSERT_TRUE(result.flood);
        EXPECT_EQ(result.flood->seconds, c.seconds);
        EXPECT_EQ(result.flood->target, c.target);
        EXPECT_EQ(result.flood->kind, c.kind);
        EXPECT_EQ(result.flood->to, (Endpoint{kController.address, 1202})) << "the units' port";
    }
}

// The upper bound is 3600 seconds, accepted above, while 3601 is refused. The nan line matters
// because comparisons with NaN are false, so a check for values below or above the limits would
// let it through. Unit 3 doesn't exist here, and all is refused since a flood has one target.
TEST_F(FloodTest, CommandMistakesAreRefused) {
    for (const char* line : {"flood", "flood 0", "flood -1", "flood abc", "flood 3601", "flood nan",
                             "flood 5 3", "flood 5 1 x", "flood 5s", "flood 5 all", "flood reports",
                             "flood 5 1 reports x", "flood 5 reports reports"}) {
        SCOPED_TRACE(line);
        const CommandResult result = RunCommand(line, m_simulator, kController);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.empty());
        EXPECT_FALSE(result.flood);
    }
    // The line itself is well formed; an empty endpoint as last sender leaves the flood without a
    // destination.
    EXPECT_FALSE(RunCommand("flood 5", m_simulator, {}).ok) << "nobody heard yet";
}

}  // namespace
