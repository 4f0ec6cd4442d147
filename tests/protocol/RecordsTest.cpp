/*
 * Pins the byte layout of the unit's records. Raw buffers are filled at fixed offsets and decoded,
 * the fields are checked, and encoding must give back the same bytes. The other tests cover
 * setting a single channel bit and the fixed-width slots of the channel names.
 */
#include <gtest/gtest.h>

#include "protocol/ChannelNames.h"
#include "protocol/OutputSettings.h"
#include "protocol/UnitInfo.h"
#include "protocol/UnitStatus.h"

using namespace quarventa::protocol;

namespace {

TEST(Records, UnitInfoFieldsSitAtTheirOffsets) {
    uint8_t b[UnitInfo::kSize] = {};
    b[0] = 'N';
    b[32] = 'V';
    b[64] = 10, b[65] = 0, b[66] = 0, b[67] = 7;       // ip, network order
    b[68] = 255, b[69] = 255, b[70] = 255, b[71] = 0;  // mask
    b[72] = 10, b[75] = 1;                             // gateway
    b[76] = 0x02, b[81] = 0xAB;                        // mac
    b[82] = 0x05;                                      // ageTicks
    b[86] = 1;                                         // connectedMark
    b[87] = 42;                                        // idCode
    b[88] = 0x11, b[99] = 0x99;                        // identity
    const UnitInfo u = UnitInfo::Decode(b, AddressOrder::Network);
    EXPECT_EQ(u.name[0], 'N');
    EXPECT_EQ(u.version[0], 'V');
    EXPECT_EQ(u.ipAddress, 0x0A000007u);
    EXPECT_EQ(u.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(u.gateway, 0x0A000001u);
    EXPECT_EQ(u.mac[0], 0x02);
    EXPECT_EQ(u.mac[5], 0xAB);
    EXPECT_EQ(u.ageTicks, 5u);
    EXPECT_EQ(u.connectedMark, 1);
    EXPECT_EQ(u.idCode, 42);
    EXPECT_EQ(u.identity[0], 0x11);
    EXPECT_EQ(u.identity[11], 0x99);

    // Comparing the whole record also covers the bytes left at zero, which the field checks above
    // do not look at.
    uint8_t again[UnitInfo::kSize] = {};
    u.Encode(again, AddressOrder::Network);
    EXPECT_EQ(0, memcmp(b, again, sizeof b));
}

TEST(Records, StatusAndSettingsRoundTrip) {
    // The status takes bytes 0 to 19 and the settings 20 to 75: eight delay entries of 6 bytes,
    // then eight one-byte power-up flags.
    uint8_t b[76] = {};
    b[0] = 3, b[2] = 7;
    // Channel n is bit 8 - n, so channel 1 is 0x80, channel 3 is 0x20 and channel 8 is 0x01.
    b[16] = 0b1010'0001;  // channels 1, 3 and 8
    b[19] = 9;
    // The seconds follow two leading bytes, low byte first: 0x2C + 0x01 * 256 = 44 + 256 = 300.
    b[20 + 2] = 0x2C, b[20 + 3] = 0x01;  // delay 1 = 300
    // The eighth entry starts at 7 * 6 = 42. Four 0xFF bytes must read as -1, so the seconds are
    // signed.
    b[20 + 42 + 2] = 0xFF, b[20 + 42 + 3] = 0xFF, b[20 + 42 + 4] = 0xFF, b[20 + 42 + 5] = 0xFF;
    b[20 + 48] = 1;
    b[20 + 55] = 2;
    const UnitStatus s = UnitStatus::Decode(std::span(b).first<UnitStatus::kSize>());
    EXPECT_TRUE(s.IsChannelOn(1));
    EXPECT_FALSE(s.IsChannelOn(2));
    EXPECT_TRUE(s.IsChannelOn(3));
    EXPECT_TRUE(s.IsChannelOn(8));
    EXPECT_EQ(s.unitId, 9);
    EXPECT_EQ(s.cascadeIds[2], 7);
    const OutputSettings o = OutputSettings::Decode(std::span(b).last<OutputSettings::kSize>());
    EXPECT_EQ(o.delays[0].seconds, 300);
    EXPECT_EQ(o.delays[7].seconds, -1);
    EXPECT_EQ(o.powerUpOn[0], 1);
    EXPECT_EQ(o.powerUpOn[7], 2);

    uint8_t again[76] = {};
    s.Encode(again);
    o.Encode(again + 20);
    EXPECT_EQ(0, memcmp(b, again, sizeof b));
}

TEST(Records, SetChannelTouchesOnlyItsBit) {
    UnitStatus s;
    s.SetChannel(1, true);
    s.SetChannel(8, true);
    EXPECT_EQ(s.channelBits, 0x81);
    // Clearing channel 1 takes away 0x80 and must leave channel 8's 0x01 standing.
    s.SetChannel(1, false);
    EXPECT_EQ(s.channelBits, 0x01);
}

TEST(Records, DefaultChannelNamesAreZeroPaddedCaptions) {
    const ChannelNames n = ChannelNames::Defaults();
    EXPECT_EQ(n.SlotText(0), "CH1");
    EXPECT_EQ(n.SlotText(7), "CH8");
    // "CH3" fills bytes 0 to 2 of its 16-byte slot; the other 13 must be zero.
    for (int i = 3; i < 16; ++i) EXPECT_EQ(n.Slot(2)[i], 0);
    ChannelNames full;
    full.bytes.fill('x');
    EXPECT_EQ(full.SlotText(0).size(), 16u);  // no terminator: never reads past the slot
}

}  // namespace
