/*
 * Drives UnitSimulator in memory: each test hands it datagrams with a destination and a sender and
 * inspects the frames it gives back and the state of its units. The fixture builds two default
 * units, and Send stands in for the network with a fixed controller as the sender. State is set
 * and read directly through the units, so a write can be checked both in the unit and in the next
 * reply. One test calls Respond itself to pass in the time, and a separate one checks the default
 * units. The last sends random datagrams to see that what comes back is well formed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "UnitSimulator.h"
#include "protocol/Requests.h"
#include "protocol/WireText.h"

using namespace quarventa;
using namespace quarventa::unitsim;
using protocol::Frame;
using protocol::FrameHeader;
using protocol::UnitInfo;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kMask = 0xFFFFFF00;
constexpr uint32_t kUnitA = 0xC0A80114;  // 192.168.1.20
constexpr uint32_t kUnitB = 0xC0A80115;
// kUnitA with the host bits outside kMask set: 0xC0A80114 | 0xFF = 0xC0A801FF. Both units share
// this subnet.
constexpr uint32_t kSubnetBroadcast = 0xC0A801FF;
constexpr uint32_t kBroadcast = 0xFFFFFFFF;
constexpr Endpoint kController{0xC0A80101, 1202};

Bytes ToBytes(const Frame& frame) {
    return {frame.data(), frame.data() + frame.size()};
}
Bytes ToBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A new fixture object is made for each test, so units start from their defaults and changes do
// not carry over.
class SimulatorTest : public ::testing::Test {
  protected:
    std::vector<Outgoing> Send(uint32_t destination, const Bytes& bytes) {
        return m_simulator.Receive({bytes, destination, kController});
    }
    std::vector<Outgoing> Send(uint32_t destination, const Frame& frame) {
        return Send(destination, ToBytes(frame));
    }
    // A reference into the simulator, so that assigning through it changes the unit the next
    // datagram meets.
    SimUnit& A() { return m_simulator.Units()[0]; }

    UnitSimulator m_simulator{{DefaultUnit(0, kUnitA, kMask), DefaultUnit(1, kUnitB, kMask)}};
};

TEST_F(SimulatorTest, RequestsGetTheRepliesAUnitSends) {
    protocol::DelayEntries delays{};
    delays[7].seconds = 300;
    protocol::DelayEntries tooLong = delays;
    // The accepted range is 0 to 300 at both ends: 300 in the first set passes, while 301 here and
    // -1 below are answered with 0.
    tooLong[3].seconds = 301;
    protocol::DelayEntries negative = delays;
    negative[0].seconds = -1;
    struct Case {
        const char* name;
        Frame request;
        Bytes replyHeader;  // the 13 bytes expected
    };
    const Case cases[] = {
        {"Connect", protocol::BuildConnect(), {0x5A, 0x5A, 'A', 1, 0, 0, 0, 0, 0, 13, 0, 0, 0}},
        {"GetStatus",
         protocol::BuildGetStatus(),
         {0x5A, 0x5A, 'H', 0, 0, 0, 0, 0, 0, 13, 0, 76, 0}},
        {"GetChannelNames",
         protocol::BuildGetChannelNames(),
         {0x5A, 0x5A, 'L', 0, 0, 0, 0, 0, 0, 13, 0, 128, 0}},
        {"WriteDelays",
         protocol::BuildWriteDelays(delays),
         {0x5A, 0x5A, 'I', 1, 0, 0, 0, 0, 0, 13, 0, 0, 0}},
        {"WriteDelays above 300",
         protocol::BuildWriteDelays(tooLong),
         {0x5A, 0x5A, 'I', 0, 0, 0, 0, 0, 0, 13, 0, 0, 0}},
        {"WriteDelays below 0",
         protocol::BuildWriteDelays(negative),
         {0x5A, 0x5A, 'I', 0, 0, 0, 0, 0, 0, 13, 0, 0, 0}},
        {"WritePowerUpOutputs",
         protocol::BuildWritePowerUpOutputs({}),
         {0x5A, 0x5A, 'J', 1, 0, 0, 0, 0, 0, 13, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes to the second unit, so a reply sent by whichever unit comes first would have the
        // wrong source.
        const auto replies = Send(kUnitB, c.request);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].source, kUnitB);
        EXPECT_EQ(replies[0].to, kController);
        const Bytes reply = ToBytes(replies[0].frame);
        // Byte 11 is the low byte of the payload length and enough here, as no reply carries more
        // than 128 bytes. A status reply is 13 + 76 = 89 bytes.
        ASSERT_EQ(reply.size(), 13u + reply[11]);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 13), c.replyHeader);
    }
}

TEST_F(SimulatorTest, StatusAndNamesRepliesCarryTheUnitsState) {
    const auto status = Send(kUnitA, protocol::BuildGetStatus());
    ASSERT_EQ(status.size(), 1u);
    // The 76 bytes split into 20 of unit status and 56 of settings, with nothing between them.
    const auto payload = status[0].frame.view().subspan<13, 76>();
    EXPECT_EQ(protocol::UnitStatus::Decode(payload.first<20>()), A().status);
    EXPECT_EQ(protocol::OutputSettings::Decode(payload.last<56>()), A().settings);

    A().names = NoChannelNames();
    const auto names = Send(kUnitA, protocol::BuildGetChannelNames());
    ASSERT_EQ(names.size(), 1u);
    // A unit without names still sends the full block, marked by 0xFF in its first byte.
    EXPECT_EQ(names[0].frame.bytes[13], 0xFF);
    EXPECT_EQ(names[0].frame.size(), 141u);
}

TEST_F(SimulatorTest, WritesAreStoredAndShowInTheNextReplies) {
    protocol::DelayEntries delays{};
    for (size_t i = 0; i < delays.size(); ++i) delays[i].seconds = 300 - static_cast<int32_t>(i);
    Send(kUnitA, protocol::BuildWriteDelays(delays));
    Send(kUnitA, protocol::BuildWritePowerUpOutputs({1, 1, 0, 0, 1, 0, 0, 1}));
    protocol::ChannelNames names;
    std::memcpy(names.Slot(2), "Side Fill", 9);
    // Writing names is not acknowledged, unlike the two writes above, so the stored block has to
    // be read back.
    EXPECT_TRUE(Send(kUnitA, protocol::BuildWriteChannelNames(names)).empty());

    EXPECT_EQ(A().settings.delays, delays);
    EXPECT_EQ(A().settings.powerUpOn, (protocol::PowerUpFlags{1, 1, 0, 0, 1, 0, 0, 1}));
    const auto reply = Send(kUnitA, protocol::BuildGetChannelNames());
    ASSERT_EQ(reply.size(), 1u);
    // Compares the 128 bytes after the header with the block that was sent, unused slots included.
    EXPECT_EQ(Bytes(reply[0].frame.data() + 13, reply[0].frame.data() + 141),
              Bytes(names.bytes.begin(), names.bytes.end()));

    // A rejected write keeps what was stored.
    protocol::DelayEntries bad = delays;
    // One entry out of range is enough to have the write refused.
    bad[5].seconds = 1000;
    Send(kUnitA, protocol::BuildWriteDelays(bad));
    EXPECT_EQ(A().settings.delays, delays);
    EXPECT_EQ(m_simulator.Units()[1], DefaultUnit(1, kUnitB, kMask)) << "the other unit changed";
}

// A unit slow to act acknowledges at once and shows the change only once its lag has passed,
// the changes in the order they came; the time is handed in, so nothing waits.
TEST_F(SimulatorTest, ALaggingUnitShowsItsChangesOnlyAfterItsLag) {
    using namespace std::chrono_literals;
    A().lag = 20ms;
    A().status.channelBits = 0;
    // Moved away from the clock's zero point, so the times passed in are not default values.
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    // Gives the unit one datagram at a chosen moment and returns the reply, or no bytes if there
    // was none. The status requests below are sent for the time they carry; their replies are not
    // used.
    const auto send = [&](const Frame& frame, std::chrono::milliseconds after) {
        protocol::Frame reply;
        const bool answered = Respond(A(), ToBytes(frame), false, reply, t0 + after);
        return answered ? ToBytes(reply) : Bytes{};
    };
    protocol::DelayEntries delays{};
    delays[0].seconds = 42;
    // With a lag of 20 ms, the four changes sent at 0, 1, 2 and 3 ms fall due at 20, 21, 22 and 23
    // ms.
    EXPECT_TRUE(send(protocol::BuildSwitchChannel(2, true), 0ms).empty());
    EXPECT_TRUE(send(protocol::BuildSwitchChannel(2, false), 1ms).empty());
    EXPECT_TRUE(send(protocol::BuildSwitchChannel(5, true), 2ms).empty());
    const Bytes ack = send(protocol::BuildWriteDelays(delays), 3ms);
    ASSERT_GE(ack.size(), 4u);
    EXPECT_EQ(ack[3], 1) << "acknowledged before it acts";

    send(protocol::BuildGetStatus(), 19ms);
    EXPECT_EQ(A().status.channelBits, 0x00) << "nothing shows before the lag";
    EXPECT_NE(A().settings.delays[0].seconds, 42);
    // Exactly at the lag counts as due. Channel 2 is bit 0x40, with channel 1 at the top as 0x80.
    send(protocol::BuildGetStatus(), 20ms);
    EXPECT_EQ(A().status.channelBits, 0x40) << "2 on, and nothing due later";
    send(protocol::BuildGetStatus(), 21ms);
    EXPECT_EQ(A().status.channelBits, 0x00) << "then 2 off, in the order they came";
    send(protocol::BuildGetStatus(), 23ms);
    // By 23 ms both channel 5, due at 22, and the delays have been applied. Channel 5 is 0x80 >> 4
    // = 0x08.
    EXPECT_EQ(A().status.channelBits, 0x08);
    EXPECT_EQ(A().settings.delays[0].seconds, 42);
    // Changes leave the queue once applied, so they cannot be applied again.
    EXPECT_TRUE(A().pending.empty());
}

TEST_F(SimulatorTest, SwitchChannelSetsOneChannelAndIsNotAnswered) {
    struct Case {
        uint16_t channel;
        uint32_t value;
        uint8_t bitsAfter;  // from all off
    };
    // Channel n is bit 0x80 >> (n - 1), so 3 gives 0x20 and 8 gives 0x01. Channels 0 and 9 lie
    // outside the range and 2 is neither on nor off; such requests change nothing.
    const Case cases[] = {{1, 1, 0x80}, {3, 1, 0x20}, {8, 1, 0x01}, {0, 1, 0x00},
                          {9, 1, 0x00}, {3, 2, 0x00}, {3, 0, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " value " << c.value);
        A().status.channelBits = 0;
        // Built from its parts so that a channel or value out of range goes out as it stands.
        Frame frame =
            protocol::BuildFrame(protocol::FrameCommand::SwitchChannel, c.channel, c.value);
        EXPECT_TRUE(Send(kUnitA, frame).empty());
        EXPECT_EQ(A().status.channelBits, c.bitsAfter);
    }
    A().status.channelBits = 0xFF;
    Send(kUnitA, protocol::BuildSwitchChannel(3, false));
    // Only the bit of channel 3 is cleared: 0xFF without 0x20 is 0xDF.
    EXPECT_EQ(A().status.channelBits, 0xDF);
}

TEST_F(SimulatorTest, WhatIsNotARequestIsIgnoredAndChangesNothing) {
    const Bytes delays = ToBytes(protocol::BuildWriteDelays({}));
    Bytes wrongLength = delays;
    // The bytes stay as they were and just the announced length changes, so the two no longer
    // agree.
    wrongLength[11] = 47;
    Bytes wrongMagic = ToBytes(protocol::BuildGetStatus());
    wrongMagic[1] = 0x5B;
    const Bytes unknownLetter = ToBytes(protocol::BuildFrame(protocol::FrameCommand{'Z'}));
    // A frame that units send themselves; it must not be taken for a request.
    const Bytes aReport = ToBytes(protocol::BuildFrame(protocol::FrameCommand::UnitInfoReport));
    Bytes discoveryWithZero = ToBytes(protocol::kDiscoveryRequest);
    // The discovery text has to match as a whole: one byte more is refused, and so is the
    // shortened text in the table.
    discoveryWithZero.push_back(0);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"12 bytes of a header", Bytes(delays.begin(), delays.begin() + 12)},
        {"payload cut short", Bytes(delays.begin(), delays.begin() + 40)},
        {"wrong payloadLength", wrongLength},
        {"wrong magic", wrongMagic},
        {"unknown letter", unknownLetter},
        {"a unit's report", aReport},
        {"discovery text with a zero", discoveryWithZero},
        {"discovery text cut", ToBytes(protocol::kDiscoveryRequest.substr(0, 16))},
    };
    const SimUnit before = A();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Send(kUnitA, c.bytes).empty());
        // Repeated as a broadcast, since discovery and WriteUnitInfo are accepted that way and a
        // malformed datagram must not slip through there.
        EXPECT_TRUE(Send(kBroadcast, c.bytes).empty());
        EXPECT_EQ(A(), before);
    }
}

TEST_F(SimulatorTest, DiscoveryIsAnsweredByEveryUnitFromItsOwnAddress) {
    // The second address is a broadcast only by the units' netmask, so this also covers the use of
    // that mask.
    for (const uint32_t destination : {kBroadcast, kSubnetBroadcast}) {
        const auto replies = Send(destination, ToBytes(protocol::kDiscoveryRequest));
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0].source, kUnitA);
        EXPECT_EQ(replies[1].source, kUnitB);
        for (const Outgoing& reply : replies) {
            EXPECT_EQ(reply.to, kController);
            EXPECT_EQ(reply.frame.size(), 113u);
        }
    }
    // Sent to one address, the same text is answered by that unit alone.
    const auto one = Send(kUnitB, ToBytes(protocol::kDiscoveryRequest));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].source, kUnitB);
    EXPECT_TRUE(Send(0xC0A80163, ToBytes(protocol::kDiscoveryRequest)).empty()) << "no unit there";

    A().silenced = true;
    const auto rest = Send(kBroadcast, ToBytes(protocol::kDiscoveryRequest));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].source, kUnitB);
    // Silence covers requests sent straight to the unit as well as broadcasts.
    EXPECT_TRUE(Send(kUnitA, protocol::BuildConnect()).empty());
}

TEST_F(SimulatorTest, ReportCarriesTheAddressesInNetworkOrder) {
    const auto replies = Send(kUnitA, ToBytes(protocol::kDiscoveryRequest));
    ASSERT_EQ(replies.size(), 1u);
    const Bytes report = ToBytes(replies[0].frame);
    EXPECT_EQ(Bytes(report.begin(), report.begin() + 13),
              Bytes({0x5A, 0x5A, '0', 0, 0, 0, 0, 0, 0, 13, 0, 100, 0}));
    // Offset 77 is 13 bytes of header and 64 of payload. In network order the highest byte comes
    // first, so 0xC0A80114 starts with 192.
    EXPECT_EQ(Bytes(report.begin() + 77, report.begin() + 81), Bytes({192, 168, 1, 20}));
    EXPECT_EQ(Bytes(report.begin() + 81, report.begin() + 85), Bytes({255, 255, 255, 0}));
    EXPECT_EQ(Bytes(report.begin() + 85, report.begin() + 89), Bytes({192, 168, 1, 1}));
    // The message counts within the payload: 13 + 82 = 95, and the five bytes there must be zero.
    EXPECT_EQ(Bytes(report.begin() + 95, report.begin() + 100), Bytes(5, 0)) << "bytes 82-86";
    EXPECT_EQ(
        UnitInfo::Decode(std::span(report).subspan<13, 100>(), protocol::AddressOrder::Network),
        A().info);
}

TEST_F(SimulatorTest, BroadcastsOtherThanDiscoveryAndWriteUnitInfoAreIgnored) {
    const SimUnit before = A();
    // Connect and GetStatus are answered when sent to one unit, so it is the broadcast destination
    // that keeps them quiet here.
    EXPECT_TRUE(Send(kBroadcast, protocol::BuildConnect()).empty());
    EXPECT_TRUE(Send(kBroadcast, protocol::BuildGetStatus()).empty());
    Send(kBroadcast, protocol::BuildSwitchChannel(8, true));
    Send(kBroadcast, protocol::BuildWriteChannelNames({}));
    EXPECT_EQ(A(), before);
}

TEST_F(SimulatorTest, WriteUnitInfoAppliesToTheUnitWhoseIdentityAndMacMatch) {
    UnitInfo slot = A().info;
    slot.name.fill('x');  // the slot's bytes after the zero are the controller's leftovers
    // The eighth byte copied is the zero that ends the name; the x bytes behind it stay in the
    // slot.
    std::memcpy(slot.name.data(), "Renamed\0", 8);
    slot.ipAddress = 0xC0A80132;
    slot.subnetMask = 0xFFFF0000;
    slot.gateway = 0xC0A801FE;
    slot.version[0] = 'Z';  // not applied
    slot.ageTicks = 12;
    slot.connectedMark = 1;

    UnitInfo otherMac = slot;
    // Each stranger differs in one field and matches in the other, so a unit that checked just one
    // of them would accept a write it should not.
    otherMac.mac[0] ^= 0x80;
    UnitInfo otherIdentity = slot;
    otherIdentity.identity[11] ^= 0x01;
    for (const UnitInfo& stranger : {otherMac, otherIdentity}) {
        Send(kBroadcast, protocol::BuildWriteUnitInfo(stranger));
    }
    EXPECT_EQ(A(), DefaultUnit(0, kUnitA, kMask));

    EXPECT_TRUE(Send(kBroadcast, protocol::BuildWriteUnitInfo(slot)).empty());
    UnitInfo expected = DefaultUnit(0, kUnitA, kMask).info;
    // The remaining elements are zero: the unit keeps the name up to its zero and not the x bytes
    // after it. Version, age and mark also stay as they were, since expected starts from the
    // defaults.
    expected.name = {'R', 'e', 'n', 'a', 'm', 'e', 'd'};
    expected.ipAddress = 0xC0A80132;
    expected.subnetMask = 0xFFFF0000;
    expected.gateway = 0xC0A801FE;
    EXPECT_EQ(A().info, expected);
    EXPECT_EQ(m_simulator.Units()[1], DefaultUnit(1, kUnitB, kMask));

    // Its new address reaches it, and it answers from there; its old one still does too.
    const auto replies = Send(0xC0A80132, protocol::BuildConnect());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].source, 0xC0A80132u);
    // Home address and reported address are separate, and the unit can be reached at either one
    // after the change.
    EXPECT_EQ(Send(kUnitA, protocol::BuildConnect()).size(), 1u);
}

TEST_F(SimulatorTest, RefusingUnitAnswersConnectWithZero) {
    A().refusesConnects = true;
    const auto replies = Send(kUnitA, protocol::BuildConnect());
    ASSERT_EQ(replies.size(), 1u);
    // A refusal is still a reply. The argument 0 sets it apart from a unit that does not answer at
    // all.
    EXPECT_EQ(FrameHeader::Decode(replies[0].frame.view().first<13>()).argument, 0);
}

TEST_F(SimulatorTest, RefusingSubmitsAnswersWithZeroAndStoresNothing) {
    A().refusesSubmits = true;
    const protocol::OutputSettings before = A().settings;
    protocol::DelayEntries delays{};
    delays[0].seconds = 7;
    // Like the delay of 7 seconds above, these are values a unit would otherwise accept, so the 0
    // in the reply comes from refusesSubmits.
    const protocol::PowerUpFlags flags{0, 1, 1, 1, 1, 1, 1, 1};
    for (const Frame& request :
         {protocol::BuildWriteDelays(delays), protocol::BuildWritePowerUpOutputs(flags)}) {
        const auto replies = Send(kUnitA, request);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(FrameHeader::Decode(replies[0].frame.view().first<13>()).argument, 0);
    }
    EXPECT_EQ(A().settings, before);
}

TEST_F(SimulatorTest, DroppedDatagramsAreNeitherAppliedNorAnswered) {
    // The switch request uses up the first drop and the broadcast discovery the second, so Connect
    // is the first to be handled.
    A().dropsLeft = 2;
    EXPECT_TRUE(Send(kUnitA, protocol::BuildSwitchChannel(8, true)).empty());
    EXPECT_EQ(Send(kBroadcast, ToBytes(protocol::kDiscoveryRequest)).size(), 1u)
        << "only the other unit answers";
    EXPECT_FALSE(A().status.IsChannelOn(8));
    EXPECT_EQ(Send(kUnitA, protocol::BuildConnect()).size(), 1u) << "the third gets through";
    EXPECT_EQ(A().dropsLeft, 0);
}

TEST(DefaultUnits, AreDistinctAndPlausible) {
    // A set drops duplicates, so after eight units each one must hold eight entries.
    std::set<std::string> names;
    std::set<std::array<uint8_t, 6>> macs;
    std::set<std::array<uint8_t, 12>> identities;
    std::set<int> idCodes, unitIds;
    const int count = 8;
    for (int i = 0; i < count; ++i) {
        const SimUnit u = DefaultUnit(i, 0x0A000A0A + static_cast<uint32_t>(i), 0xFFFFFF00);
        SCOPED_TRACE(i);
        names.insert(std::string(protocol::FieldText(u.info.name.data(), 32)));
        macs.insert(u.info.mac);
        identities.insert(u.info.identity);
        idCodes.insert(u.info.idCode);
        unitIds.insert(u.status.unitId);
        EXPECT_TRUE(u.info.identity[0] && u.info.identity[1] && u.info.identity[2]);
        // Bit 1 of the first byte marks a locally administered address and bit 0 a multicast one;
        // the first must be set and the second clear.
        EXPECT_EQ(u.info.mac[0] & 0x03, 0x02) << "locally administered, unicast";
        EXPECT_EQ(u.info.gateway & 0xFFFFFF00, u.homeAddress & 0xFFFFFF00);
        EXPECT_EQ(u.info.ipAddress, u.homeAddress);
        EXPECT_NE(protocol::FieldText(u.info.version.data(), 32), "");
        // A unit is the first in its own cascade list.
        EXPECT_EQ(u.status.cascadeIds[0], u.status.unitId);
        for (const auto& d : u.settings.delays) {
            EXPECT_TRUE(d.seconds >= 0 && d.seconds <= 300);
        }
    }
    for (const size_t distinct :
         {names.size(), macs.size(), identities.size(), idCodes.size(), unitIds.size()}) {
        EXPECT_EQ(distinct, static_cast<size_t>(count));
    }
    EXPECT_EQ(DefaultUnit(1, 0x0A000A0B, 0xFFFFFF00).names.bytes[0], 0xFF) << "one holds no names";
    EXPECT_EQ(DefaultUnit(0, 0x0A000A0A, 0xFFFFFF00).names.SlotText(0), "Mixer");
}

// Any datagram: no crash, and whatever is sent back is a whole frame from a unit's address.
TEST_F(SimulatorTest, RandomDatagramsOnlyEverBringWholeFrames) {
    std::mt19937 random(1202);
    const uint8_t letters[] = {'0', 'A', 'E', 'F', 'H', 'I', 'J', 'K', 'L', 'Z'};
    const uint32_t destinations[] = {kUnitA, kUnitB, kBroadcast, kSubnetBroadcast, 0x0A000001};
    for (int i = 0; i < 20000; ++i) {
        Bytes bytes(random() % 200);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        // Two random bytes match the magic once in 65536 tries. So about half of the datagrams
        // long enough get a proper header, to reach the handling of each letter.
        if (bytes.size() >= 13 && random() % 2) {
            bytes[0] = bytes[1] = 0x5A;
            bytes[2] = letters[random() % std::size(letters)];
            // Sizes stay below 200, so the payload length is at most 186 and fits the low byte,
            // with the high byte set to 0 below.
            bytes[11] = static_cast<uint8_t>(std::max<int>(0, static_cast<int>(bytes.size()) - 13));
            bytes[12] = 0;
        }
        for (const Outgoing& out : Send(destinations[random() % std::size(destinations)], bytes)) {
            const FrameHeader header = FrameHeader::Decode(out.frame.view().first<13>());
            ASSERT_EQ(header.magic, protocol::kFrameMagic);
            // What the header announces must be exactly what the frame carries.
            ASSERT_EQ(out.frame.size(), 13u + header.payloadLength);
            // The reported addresses are allowed as well, because a matching WriteUnitInfo moves
            // the address a unit answers from.
            ASSERT_TRUE(out.source == kUnitA || out.source == kUnitB ||
                        out.source == A().info.ipAddress ||
                        out.source == m_simulator.Units()[1].info.ipAddress);
        }
    }
}

}  // namespace
