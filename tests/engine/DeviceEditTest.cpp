#include "engine/DeviceEdit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace quarventa::engine {
namespace {

// The text may have at most 31 bytes, as its terminator must fit into the 32. "Rack A" takes bytes
// 0 to 5, the zero is byte 6, and the filler stays in 7 to 31.
void SetField(std::array<uint8_t, 32>& field, std::string_view text, uint8_t filler) {
    field.fill(filler);
    std::memcpy(field.data(), text.data(), text.size());
    field[text.size()] = 0;
}

// A slot whose name has leftover bytes behind its terminator, to see they are kept.
protocol::UnitInfo SampleUnit() {
    protocol::UnitInfo unit;
    SetField(unit.name, "Rack A", 0xEE);
    SetField(unit.version, "V2.03", 0x00);
    unit.ipAddress = 0xC0A8010Au;
    unit.subnetMask = 0xFFFFFF00u;
    unit.gateway = 0xC0A80101u;
    unit.mac = {0x00, 0x1A, 0x0B, 0xC4, 0xFF, 0x09};
    unit.idCode = 3;
    return unit;
}

// All 32 bytes, taken by length so that the terminator does not end the string and the bytes
// behind it are compared too.
std::string NameBytes(const protocol::UnitInfo& unit) {
    return std::string(reinterpret_cast<const char*>(unit.name.data()), unit.name.size());
}

TEST(DeviceEdit, ShowsTheSlotAsText) {
    protocol::UnitInfo unit = SampleUnit();
    const DeviceInfoShown shown = ShowDevice(unit);
    EXPECT_EQ(shown.settings, (DeviceSettings{"Rack A", protocol::Ipv4Address(0xC0A8010Au),
                                              protocol::Ipv4Address(0xFFFFFF00u),
                                              protocol::Ipv4Address(0xC0A80101u)}));
    EXPECT_EQ(shown.mac, "00-1A-0B-C4-FF-09");
    EXPECT_EQ(shown.version, "V2.03");

    // A lone 0xE9 or 0xFE is not valid UTF-8, so the name is read as Latin-1 and each becomes two
    // bytes: C3 A9 and C3 BE. The version is valid UTF-8 and is shown as it is.
    SetField(unit.name, "Caf\xE9 \xFE", 0x55);
    SetField(unit.version, "\xE7\x81\xAF", 0);
    EXPECT_EQ(ShowDevice(unit).settings.name, "Caf\xC3\xA9 \xC3\xBE");
    EXPECT_EQ(ShowDevice(unit).version, "\xE7\x81\xAF");
}

struct OkCase {
    const char* name;
    std::function<void(DeviceSettings&)> edit;
    std::function<void(protocol::UnitInfo&)> expect;  // applied to the original slot
};

TEST(DeviceEdit, OkStoresTheEdits) {
    const std::string forty(40, 'n');
    const OkCase cases[] = {
        {"unchanged", [](DeviceSettings&) {}, [](protocol::UnitInfo&) {}},
        {"40-byte name keeps 31 bytes and a terminator", [&](DeviceSettings& s) { s.name = forty; },
         [&](protocol::UnitInfo& u) {
             std::memcpy(u.name.data(), forty.data(), 31);
             u.name[31] = 0;
         }},
        {"short name keeps the bytes behind its terminator",
         [](DeviceSettings& s) { s.name = "ab"; },
         [](protocol::UnitInfo& u) {
             // Only bytes 0 to 2 change; the "k A" of "Rack A" stays behind the new terminator.
             u.name[0] = 'a';
             u.name[1] = 'b';
             u.name[2] = 0;
         }},
        {"empty name", [](DeviceSettings& s) { s.name.clear(); },
         [](protocol::UnitInfo& u) { u.name[0] = 0; }},
        {"a cut never splits a character",
         [](DeviceSettings& s) {
             // Eleven characters of three bytes make 33. Of the 31 that fit, ten characters use
             // 30, so the terminator goes to byte 30 and byte 31 keeps its filler.
             s.name.clear();
             for (int i = 0; i < 11; ++i) s.name += "\xE7\x81\xAF";
         },
         [](protocol::UnitInfo& u) {
             for (int i = 0; i < 10; ++i) {
                 std::memcpy(u.name.data() + 3 * i, "\xE7\x81\xAF", 3);
             }
             u.name[30] = 0;
         }},
        {"a four-byte character cut in half is dropped whole",
         [](DeviceSettings& s) { s.name = std::string(29, 'q') + "\xF0\x9F\x92\xA1"; },
         [](protocol::UnitInfo& u) {
             // The character would need bytes 29 to 32 and only 29 and 30 are free, so the name
             // ends at 29.
             std::memset(u.name.data(), 'q', 29);
             u.name[29] = 0;
         }},
        {"addresses, blank as 0",
         [](DeviceSettings& s) {
             s.ipAddress = protocol::Ipv4Address(0x0A010000u);
             s.gateway = protocol::Ipv4Address();
         },
         [](protocol::UnitInfo& u) {
             u.ipAddress = 0x0A010000u;
             u.gateway = 0;
         }},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.name);
        protocol::UnitInfo slot = SampleUnit();
        DeviceSettings edited = ShowDevice(slot).settings;
        c.edit(edited);
        ApplyDeviceSettings(edited, slot);
        protocol::UnitInfo expected = SampleUnit();
        c.expect(expected);
        // The names are compared first for a readable difference; the whole slot then shows a
        // change to any other field.
        EXPECT_EQ(NameBytes(slot), NameBytes(expected));
        EXPECT_EQ(slot, expected);
    }
}

TEST(DeviceEdit, NamesThatAreNotUtf8SurviveUnchanged) {
    protocol::UnitInfo slot = SampleUnit();
    SetField(slot.name, "Caf\xE9 \xFE", 0x55);
    const protocol::UnitInfo before = slot;
    // The shown text has eight bytes where the slot has six, so storing it would change the slot.
    // Settings that equal what was shown must leave the name's raw bytes alone.
    ApplyDeviceSettings(ShowDevice(slot).settings, slot);
    EXPECT_EQ(slot, before);

    // Edited, the text is stored as UTF-8.
    DeviceSettings edited = ShowDevice(slot).settings;
    edited.name += "!";
    ApplyDeviceSettings(edited, slot);
    // Read only up to the terminator; what lies behind it is not part of this check.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.name.data())),
              "Caf\xC3\xA9 \xC3\xBE!");
}

// What the CLI's and the server's network writes send: the report edited by what was given.
TEST(DeviceEdit, ANetworkChangeAltersWhatItGivesAndKeepsWhatTheUnitReported) {
    const protocol::UnitInfo report = SampleUnit();
    const protocol::Ipv4Address other(0x0A000005u);
    struct ChangeCase {
        const char* name;
        NetworkChange change;
        DeviceSettings expected;
    };
    const DeviceSettings reported = ShowDevice(report).settings;
    const ChangeCase cases[] = {
        {"nothing given", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, reported},
        {"the address alone",
         {std::nullopt, other, std::nullopt, std::nullopt},
         {reported.name, other, reported.subnetMask, reported.gateway}},
        {"the name and the gateway",
         {"FOH Rack", std::nullopt, std::nullopt, other},
         {"FOH Rack", reported.ipAddress, reported.subnetMask, other}},
        {"everything",
         {"Stage", other, protocol::Ipv4Address(0xFF000000u), other},
         {"Stage", other, protocol::Ipv4Address(0xFF000000u), other}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const protocol::UnitInfo slot = ChangedSlot(report, c.change);
        EXPECT_EQ(ShowDevice(slot).settings, c.expected);
        // The unit knows itself by these: they go as it reported them.
        EXPECT_EQ(slot.mac, report.mac);
        EXPECT_EQ(slot.idCode, report.idCode);
        EXPECT_EQ(ShowDevice(slot).version, "V2.03");
    }
}

}  // namespace
}  // namespace quarventa::engine
