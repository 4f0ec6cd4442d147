/*
 * Checks the frames that the request builders produce, byte by byte where the layout matters and
 * through the decoded header elsewhere. Each frame is a 13-byte header, opened by 5A 5A and the
 * command letter, with the payload directly behind it. Offsets into a payload are therefore
 * written as 13 plus the offset in the record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "protocol/Requests.h"

using namespace quarventa::protocol;

namespace {

std::vector<uint8_t> Bytes(const Frame& f) {
    return {f.data(), f.data() + f.size()};
}

TEST(Requests, SwitchChannelThreeOffIsByteExact) {
    // 0x45 is 'E'. Byte 3 holds the channel, byte 5 the value, 0 for off, and byte 9 the header
    // length, 0x0D or 13.
    const std::vector<uint8_t> expected = {0x5A, 0x5A, 0x45, 0x03, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x0D, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(BuildSwitchChannel(3, false)), expected);
}

TEST(Requests, SwitchChannelOnCarriesValueOne) {
    const Frame f = BuildSwitchChannel(8, true);
    EXPECT_EQ(f.bytes[3], 8);
    EXPECT_EQ(f.bytes[5], 1);
}

TEST(Requests, WriteUnitInfoCarriesTheSlotLittleEndianWhileAReportIsNetworkOrder) {
    UnitInfo slot;
    slot.ipAddress = (192u << 24) | (168u << 16) | (1u << 8) | 20u;
    slot.ageTicks = 0x01020304;
    slot.connectedMark = 1;
    const Frame f = BuildWriteUnitInfo(slot);
    // The 13-byte header and the 100-byte record.
    ASSERT_EQ(f.size(), 113u);
    EXPECT_EQ(std::vector<uint8_t>(f.data() + 77, f.data() + 81),
              (std::vector<uint8_t>{20, 1, 168, 192}));
    // ageTicks little-endian and connectedMark, as they stand in the slot
    EXPECT_EQ(std::vector<uint8_t>(f.data() + 13 + 82, f.data() + 13 + 87),
              (std::vector<uint8_t>{4, 3, 2, 1, 1}));

    // The same slot, encoded in the other order, puts 192 first. The order is the caller's choice
    // on each call, and decoding must be given the same one to get the number back.
    uint8_t report[UnitInfo::kSize] = {};
    slot.Encode(report, AddressOrder::Network);
    EXPECT_EQ(std::vector<uint8_t>(report + 64, report + 68),
              (std::vector<uint8_t>{192, 168, 1, 20}));
    EXPECT_EQ(UnitInfo::Decode(report, AddressOrder::Network).ipAddress, slot.ipAddress);
}

TEST(Requests, EveryRequestHasItsLetterLengthAndZeroedHeader) {
    DelayEntries delays{};
    delays[0].seconds = 300;
    delays[7].seconds = -1;
    PowerUpFlags flags{1, 0, 1, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        Frame frame;
        char letter;
        uint16_t payloadLength;
    };
    const Case cases[] = {
        {"Connect", BuildConnect(), 'A', 0},
        {"SwitchChannel", BuildSwitchChannel(1, true), 'E', 0},
        {"WriteUnitInfo", BuildWriteUnitInfo(UnitInfo{}), 'F', 100},
        {"GetStatus", BuildGetStatus(), 'H', 0},
        {"WriteDelays", BuildWriteDelays(delays), 'I', 48},
        {"WritePowerUpOutputs", BuildWritePowerUpOutputs(flags), 'J', 8},
        {"WriteChannelNames", BuildWriteChannelNames(ChannelNames::Defaults()), 'K', 128},
        {"GetChannelNames", BuildGetChannelNames(), 'L', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameHeader h = FrameHeader::Decode(c.frame.view().first<kHeaderSize>());
        EXPECT_EQ(c.frame.size(), 13u + c.payloadLength);
        EXPECT_EQ(h.magic, 0x5A5A);
        EXPECT_EQ(h.command, static_cast<uint8_t>(c.letter));
        EXPECT_EQ(h.headerLength, 13);
        EXPECT_EQ(h.payloadLength, c.payloadLength);
        // 'E' is left out because it carries its data in the header: the channel as the argument
        // and on or off as the value. The other requests must leave both at zero.
        if (c.letter != 'E') {
            EXPECT_EQ(h.argument, 0);
            EXPECT_EQ(h.value, 0u);
        }
    }
}

TEST(Requests, DelayAndPowerUpPayloadsAreLaidOutPerEntry) {
    DelayEntries delays{};
    delays[0].seconds = 300;
    delays[7].seconds = 7;
    const Frame d = BuildWriteDelays(delays);
    // entry: two zero bytes, then the seconds little-endian
    EXPECT_EQ(std::vector<uint8_t>(d.data() + 13, d.data() + 19),
              (std::vector<uint8_t>{0, 0, 0x2C, 0x01, 0, 0}));
    // The eighth entry starts at 13 + 7 * 6 = 55 and ends with the frame, at 61.
    EXPECT_EQ(std::vector<uint8_t>(d.data() + 13 + 42, d.data() + 61),
              (std::vector<uint8_t>{0, 0, 7, 0, 0, 0}));

    // The flags take one byte per channel with no padding between them, unlike the 6-byte delay
    // entries.
    const Frame p = BuildWritePowerUpOutputs({1, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(std::vector<uint8_t>(p.data() + 13, p.data() + 21),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(Requests, DiscoveryTextIsSeventeenBytesWithoutTerminator) {
    // The text has 17 letters; a size that took in the terminating null would be 18.
    EXPECT_EQ(kDiscoveryRequest.size(), 17u);
    EXPECT_EQ(kDiscoveryRequest, "GetKorvaneDevInfo");
}

}  // namespace
