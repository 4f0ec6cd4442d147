/*
 * Feeds config texts to ParseConfig, together with a fixed list of local addresses, and checks the
 * units or the error that come back. One text with a wide set of keys is followed into the fields
 * of the unit it makes; further tests cover how addresses are handed out, texts that fill their
 * field, and a table of refused inputs. The last test edits a good text at random and checks just
 * the shape of the result. Text and addresses go in as arguments, so the tests prepare no config
 * file and no network interface.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "UnitConfig.h"
#include "protocol/WireText.h"

using namespace quarventa;
using namespace quarventa::unitsim;

namespace {

// The third entry has a 16-bit mask where the other two have 24 bits, so a test can tell which
// entry a unit's homeNetmask came from. The length matters too: with three entries, a fourth unit
// finds no address left.
const std::vector<LocalAddress> kLocal = {
    {0x0A010A0A, 0xFFFFFF00}, {0x0A010A0B, 0xFFFFFF00}, {0x0A010A0C, 0xFFFF0000}};

// The array's own size goes in as the width, because a name that fills its field has no zero to
// mark the end.
std::string NameOf(const SimUnit& u) {
    return std::string(protocol::FieldText(u.info.name.data(), u.info.name.size()));
}

TEST(UnitConfig, EveryKeySetsWhatItNames) {
    const auto result = ParseConfig(R"(# a comment
[unit]
address  = 10.1.10.12
name     = Amp Room
version  = V9.99
mask     = 255.255.0.0
gateway  = 10.1.0.1
mac      = 02-aa-bb-cc-dd-ee
identity = 51 56 53 00 01 02 03 04 05 06 07 08
idcode   = 200
unitid   = 17
cascade  = 17 18 19
channels = 10100001
delays   = 0 1 2 3 4 5 6 300
powerup  = 1 0 0 0 0 0 0 1
names    = Mixer | Amp L |  | Sub
silenced = yes
refuse-connect = on
)",
                                    kLocal);
    // Fatal, like the size check after it: units[0] must not be touched when parsing gave no unit.
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_EQ(result.units.size(), 1u);
    const SimUnit& u = result.units[0];
    EXPECT_EQ(u.homeAddress, 0x0A010A0Cu);
    EXPECT_EQ(u.homeNetmask, 0xFFFF0000u) << "the interface's mask decides what is a broadcast";
    EXPECT_EQ(u.info.ipAddress, 0x0A010A0Cu);
    EXPECT_EQ(NameOf(u), "Amp Room");
    EXPECT_EQ(protocol::FieldText(u.info.version.data(), 32), "V9.99");
    // The mask key lands in the reported settings, while homeNetmask belongs to the kLocal entry
    // that holds the address. Both are 0xFFFF0000 here, so this pair of checks does not tell them
    // apart.
    EXPECT_EQ(u.info.subnetMask, 0xFFFF0000u);
    EXPECT_EQ(u.info.gateway, 0x0A010001u);
    EXPECT_EQ(u.info.mac, (std::array<uint8_t, 6>{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
    EXPECT_EQ(u.info.identity,
              (std::array<uint8_t, 12>{0x51, 0x56, 0x53, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(u.info.idCode, 200);
    EXPECT_EQ(u.status.unitId, 17);
    // Three ids are given; the other thirteen elements are zero in the expected array and must be
    // zero in the unit.
    EXPECT_EQ(u.status.cascadeIds, (std::array<uint8_t, 16>{17, 18, 19}));
    // The leftmost digit is the highest bit: 10100001 gives 0x80 + 0x20 + 0x01 = 0xA1.
    EXPECT_EQ(u.status.channelBits, 0xA1);
    EXPECT_EQ(u.settings.delays[7].seconds, 300);
    EXPECT_EQ(u.settings.delays[1].seconds, 1);
    EXPECT_EQ(u.settings.powerUpOn, (protocol::PowerUpFlags{1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(u.names.SlotText(0), "Mixer");
    EXPECT_EQ(u.names.SlotText(1), "Amp L");
    // A blank entry between two bars still uses up its slot, so "Sub" lands in slot 3 and not in
    // slot 2. Blanks around the texts are dropped, and slots past the last entry read as empty.
    EXPECT_EQ(u.names.SlotText(2), "");
    EXPECT_EQ(u.names.SlotText(3), "Sub");
    EXPECT_EQ(u.names.SlotText(7), "");
    EXPECT_TRUE(u.silenced);
    EXPECT_TRUE(u.refusesConnects);
}

TEST(UnitConfig, UnitsWithoutAnAddressTakeTheLocalOnesNobodyNames) {
    const auto result =
        ParseConfig("[unit]\n[unit]\naddress = 10.1.10.10\r\n[unit]\nnames = none\n", kLocal);
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_EQ(result.units.size(), 3u);
    // The first unit does not get the first local address, because the second unit names that one
    // further down. Explicit addresses must therefore be known before the free ones are handed
    // out.
    EXPECT_EQ(result.units[0].homeAddress, 0x0A010A0Bu);
    EXPECT_EQ(result.units[1].homeAddress, 0x0A010A0Au);
    EXPECT_EQ(result.units[2].homeAddress, 0x0A010A0Cu);
    // The word none is not stored as a name: it marks the block as holding no names, with 0xFF in
    // its first byte.
    EXPECT_EQ(result.units[2].names.bytes[0], 0xFF);
    // Keys not given keep the defaults of the unit's position.
    EXPECT_EQ(result.units[0].info, DefaultUnit(0, 0x0A010A0B, 0xFFFFFF00).info);
}

TEST(UnitConfig, FullWidthTextsAreKeptWithoutTheirZero) {
    const std::string name32(32, 'N');
    const auto result =
        ParseConfig("[unit]\nname = " + name32 + "\nnames = 0123456789abcdef\n", kLocal);
    ASSERT_TRUE(result.ok()) << result.error;
    // Compares the whole array, so a zero written over the 32nd character would show.
    EXPECT_EQ(std::string(result.units[0].info.name.begin(), result.units[0].info.name.end()),
              name32);
    EXPECT_EQ(result.units[0].names.SlotText(0), "0123456789abcdef");
}

// Each text must fail as a whole. The expected string is looked for inside the message, so an
// entry may give just the line and key where the rest of the wording does not matter.
TEST(UnitConfig, ErrorsNameTheLineAndWhatIsWrong) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "describes no unit"},
        {"# only a comment\n", "describes no unit"},
        {"name = x\n[unit]\n", "line 1: 'name' before the first [unit]"},
        {"[unit]\ncolour = red\n", "line 2: unknown key 'colour'"},
        {"[unit]\njust words\n", "line 2: expected [unit] or key = value"},
        {"[units]\n", "line 1: expected [unit]"},
        {"[unit]\naddress = 10.1.10\n", "line 2: address: expected a dotted address"},
        {"[unit]\naddress = 10.1.10.256\n", "line 2: address: expected a dotted address"},
        // A leading zero reads as octal elsewhere: refused, not taken as 10.1.10.10.
        {"[unit]\naddress = 10.1.10.010\n", "line 2: address: expected a dotted address"},
        {"[unit]\naddress = 10.9.9.9\n", "line 2: 10.9.9.9 is not an address of this host"},
        {"[unit]\naddress = 10.1.10.10\n[unit]\naddress = 10.1.10.10\n",
         "line 4: 10.1.10.10 is taken by another unit"},
        {"[unit]\n[unit]\n[unit]\n[unit]\n", "line 4: no local address left"},
        {"[unit]\nname = 123456789012345678901234567890123\n", "line 2: name: expected text"},
        {"[unit]\nmask = 255.255.255\n", "line 2: mask"},
        {"[unit]\nmask = 255.255.255.000\n", "line 2: mask"},
        {"[unit]\ngateway = gw\n", "line 2: gateway"},
        {"[unit]\ngateway = 10.1.10.01\n", "line 2: gateway"},
        {"[unit]\nmac = 02-00-00-00-00\n", "line 2: mac: expected 6 bytes"},
        {"[unit]\nmac = 02-00-00-00-00-0g\n", "line 2: mac"},
        {"[unit]\nidentity = 5156530102030405060708\n", "line 2: identity: expected 12 bytes"},
        {"[unit]\nidcode = 256\n", "line 2: idcode: expected a number 0 to 255"},
        {"[unit]\nidcode = -1\n", "line 2: idcode"},
        {"[unit]\nunitid = 1x\n", "line 2: unitid"},
        {"[unit]\ncascade = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n", "line 2: cascade"},
        {"[unit]\ncascade =\n", "line 2: cascade"},
        {"[unit]\nchannels = 1010\n", "line 2: channels"},
        {"[unit]\nchannels = 1010101x\n", "line 2: channels"},
        {"[unit]\ndelays = 1 2 3 4 5 6 7\n", "line 2: delays: expected eight"},
        {"[unit]\ndelays = 1 2 3 4 5 6 7 99999999999\n", "line 2: delays"},
        {"[unit]\npowerup = 1 0 0 0 0 0 0 256\n", "line 2: powerup"},
        {"[unit]\nnames = a|b|c|d|e|f|g|h|i\n", "line 2: names"},
        {"[unit]\nnames = 0123456789abcdefg\n", "line 2: names"},
        {"[unit]\nsilenced = maybe\n", "line 2: silenced: expected yes or no"},
        {"[unit]\nrefuse-connect =\n", "line 2: refuse-connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = ParseConfig(c.text, kLocal);
        EXPECT_FALSE(result.ok());
        // Units parsed before the bad line are not handed out either, as with the address taken
        // twice, where the first unit was fine.
        EXPECT_TRUE(result.units.empty());
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
}

// Any config text: no crash, and the answer is units or one error, never both or neither.
TEST(UnitConfig, MangledConfigsGiveUnitsOrAnError) {
    const std::string valid =
        "[unit]\nname = A\nmac = 02-00-00-00-00-01\ncascade = 1 2\nchannels = 10000000\n"
        "delays = 0 1 2 3 4 5 6 7\nnames = a | b\n[unit]\naddress = 10.1.10.12\n";
    // The fixed seed makes each run try the same texts, so a failure can be repeated.
    std::mt19937 random(7);
    const char alphabet[] = "[]=#|-: \n\r\t0123456789abcdefxyz.\xff\x00";
    for (int i = 0; i < 5000; ++i) {
        std::string text = valid;
        for (int edits = 1 + static_cast<int>(random() % 6); edits > 0; --edits) {
            // The position may equal the length, which insert accepts as an append. Erase and
            // replace need an existing character, hence their guards.
            const size_t at = random() % (text.size() + 1);
            // Subtracting 1 leaves out the terminator the compiler adds, but keeps the explicit
            // zero byte at the end of the alphabet.
            const char c = alphabet[random() % (sizeof alphabet - 1)];
            switch (random() % 3) {
                case 0:
                    text.insert(at, 1, c);
                    break;
                case 1:
                    if (at < text.size()) text.erase(at, 1);
                    break;
                default:
                    if (at < text.size()) text[at] = c;
                    break;
            }
        }
        const auto result = ParseConfig(text, kLocal);
        // The two flags must differ: ok with no units, or an error along with units, makes them
        // equal and fails.
        ASSERT_NE(result.ok(), result.units.empty()) << text;
    }
}

}  // namespace
