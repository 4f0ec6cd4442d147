// quarventa-cli as a script runs it: the built program in the lab's controller namespace, the
// simulator playing the units, exit statuses and --json output parsed, and the bytes it sent
// read from the simulator's log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "Lab.h"
#include "protocol/Ipv4Address.h"
#include "protocol/UdpEndpoint.h"

using namespace quarventa::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

namespace {

// Reads pairs of hex digits, with spaces allowed between pairs but not inside one: "5a5a 41" gives
// 5A 5A 41. Adjacent literals may join without a space, as each ends on a whole pair. A last
// single digit is dropped, and a pair that does not start with a hex digit makes std::stoi throw.
Bytes Hex(std::string_view text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(
            static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// One character per record, so a whole exchange compares as a string such as "ALHALH". The letter
// is byte 2 of a frame of at least 13 bytes that starts with 0x5A. Anything else still leaves a
// '?', so stray traffic breaks the comparison instead of vanishing from it.
std::string Letters(const std::vector<LogRecord>& records) {
    std::string letters;
    for (const LogRecord& r : records) {
        letters += r.bytes.size() >= 13 && r.bytes[0] == 0x5A ? static_cast<char>(r.bytes[2]) : '?';
    }
    return letters;
}

// The frames the simulator heard from the controller from log line `from` on; a discovery
// text counts as '?'.
std::vector<LogRecord> Heard(const Lab& lab, size_t from) {
    // The log keeps growing through a test, so a caller takes LogMark() before its command and
    // passes it here to leave out earlier traffic. Lines that do not parse and records of other
    // directions are passed over.
    std::vector<LogRecord> heard;
    const std::vector<std::string> lines = lab.LogLines();
    for (size_t i = from; i < lines.size(); ++i) {
        auto record = LogRecord::Parse(lines[i]);
        if (record && record->direction == "in") heard.push_back(std::move(*record));
    }
    return heard;
}

// Looks at length and byte 2 only. The 17-byte discovery text is long enough to pass, but its byte
// 2 is a lower-case 't', so it cannot match the capital letters the frames use.
std::optional<LogRecord> FirstWithLetter(const std::vector<LogRecord>& records, char letter) {
    for (const LogRecord& r : records) {
        if (r.bytes.size() >= 13 && r.bytes[2] == static_cast<uint8_t>(letter)) return r;
    }
    return std::nullopt;
}

// Parses without exceptions: broken output gives a discarded value, for which is_object() is
// false, so a test can fail with the tool's text instead of ending in a throw.
Json ParseJson(const std::string& text) {
    return Json::parse(text, nullptr, false);
}

// Gives each test a lab of its own, so units renamed, silenced or switched in one test do not
// affect the next. Within one test the units do keep their state from command to command, and the
// order of the cases matters.
class CliLab : public ::testing::Test {
  protected:
    explicit CliLab(LabOptions options = {}) : m_lab(options) {}

    void SetUp() override {
        QUARVENTA_REQUIRE_LAB(m_lab);
        // Same order as UnitAddresses(), so m_units[i] and MacOf(i) speak of one unit. Simulator
        // commands count from 1: "silence 1" is about m_units[0].
        m_units = m_lab.UnitAddressTexts();
    }

    CliResult Run(const std::vector<std::string>& args) { return RunCli(m_lab, args); }
    // The number of log lines so far, which is the index of the next one.
    size_t LogMark() const { return m_lab.LogLines().size(); }
    // The unit's MAC as the simulator makes it up from its address.
    std::string MacOf(size_t unit, char separator = '-') const {
        // Only the low 24 bits go into the MAC: the address number 0x0A630028 gives
        // 02-51-56-63-00-28. Units whose addresses differ in the top byte alone would share one.
        const uint32_t a = m_lab.UnitAddresses()[unit];
        // Six pairs and five separators are 17 characters, and the terminator makes 18.
        char text[18];
        std::snprintf(text, sizeof text, "02%c51%c56%c%02X%c%02X%c%02X", separator, separator,
                      separator, (a >> 16) & 255, separator, (a >> 8) & 255, separator, a & 255);
        return text;
    }

    Lab m_lab;
    std::vector<std::string> m_units;
};

TEST_F(CliLab, DiscoverListsEachUnitOnceWithItsReport) {
    const size_t mark = LogMark();
    const CliResult r = Run({"--json", "discover", "--timeout", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json document = ParseJson(r.out);
    ASSERT_TRUE(document.is_object()) << r.out;
    EXPECT_EQ(document["command"], "discover");
    ASSERT_EQ(document["units"].size(), 3u) << r.out;
    // The entries are compared by position, so this also holds the tool to listing the units in
    // the lab's order.
    const Json& first = document["units"][0];
    EXPECT_EQ(first["mac"], MacOf(0));
    EXPECT_EQ(first["address"], m_units[0]);
    EXPECT_EQ(first["mask"], "255.255.255.0");
    EXPECT_EQ(first["gateway"], m_lab.ControllerAddressText());
    EXPECT_EQ(first["idCode"], 1);
    EXPECT_EQ(first["name"], "Stage Rack A");
    EXPECT_EQ(first["version"], "V2.13");
    EXPECT_EQ(document["units"][2]["name"], "FOH Rack");

    // Sent again while listening, so every unit answered more than once: still one entry each.
    const auto heard = Heard(m_lab, mark);
    const auto discoveries = std::count_if(heard.begin(), heard.end(), [](const LogRecord& h) {
        return h.bytes == Bytes(std::begin("GetKorvaneDevInfo"), std::end("GetKorvaneDevInfo") - 1);
    });
    EXPECT_GE(discoveries, 2);
    // Heard() keeps every incoming datagram, so equal counts mean that no connect or status frame
    // was sent along with the discovery.
    EXPECT_EQ(discoveries, static_cast<long>(heard.size())) << "only the discovery text went out";
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](const LogRecord& h) {
        return h.local == 0xFFFFFFFFu;
    })) << "broadcast to 255.255.255.255";
}

TEST_F(CliLab, StatusConnectsReadsNamesAndOneStatus) {
    const size_t mark = LogMark();
    const CliResult r = Run({"--json", "status", m_units[0], m_units[1]});
    ASSERT_EQ(r.status, 0) << r.err;

    // As the window: Connect, then GetChannelNames, then GetStatus, to each unit in turn.
    const auto heard = Heard(m_lab, mark);
    // Has to be an assertion: the lines below index up to heard[3], the first frame of the second
    // unit.
    ASSERT_EQ(Letters(heard), "ALHALH");
    EXPECT_EQ(heard[0].bytes, Hex("5a5a 41 0000 00000000 0d00 0000"));
    EXPECT_EQ(heard[1].bytes, Hex("5a5a 4c 0000 00000000 0d00 0000"));
    EXPECT_EQ(heard[2].bytes, Hex("5a5a 48 0000 00000000 0d00 0000"));
    // For an incoming record, local is the address the datagram was sent to. It tells the units
    // apart here and shows a broadcast as 0xFFFFFFFF in other tests.
    EXPECT_EQ(heard[0].local, m_lab.UnitAddresses()[0]);
    EXPECT_EQ(heard[3].local, m_lab.UnitAddresses()[1]);

    const Json document = ParseJson(r.out);
    ASSERT_EQ(document["units"].size(), 2u) << r.out;
    const Json& a = document["units"][0];
    EXPECT_EQ(a["address"], m_units[0]);
    EXPECT_EQ(a["unitId"], 1);
    EXPECT_EQ(a["cascadeIds"], Json::array({1}));
    ASSERT_EQ(a["channels"].size(), 8u);
    // A list of pairs that each start with a string becomes a JSON object. Comparing it whole also
    // fails on a key too many, which single lookups would miss.
    const Json expectedFirst = {
        {"channel", 1}, {"name", "Mixer"}, {"on", true}, {"delay", 1}, {"powerUp", true}};
    EXPECT_EQ(a["channels"][0], expectedFirst);
    EXPECT_EQ(a["channels"][2]["name"], "Amp R");
    EXPECT_EQ(a["channels"][2]["on"], false);
    EXPECT_EQ(a["channels"][7]["delay"], 8);
    // The second unit holds no names: the window's CH1 ... CH8.
    const Json& b = document["units"][1];
    EXPECT_EQ(b["cascadeIds"], Json::array({2, 3}));
    EXPECT_EQ(b["channels"][4]["name"], "CH5");
    EXPECT_EQ(b["channels"][1]["on"], true);
    EXPECT_EQ(b["channels"][1]["powerUp"], true);
}

TEST_F(CliLab, ChangesSendTheWindowsFrameAndShowWhatTheUnitNowReports) {
    // The last two header bytes are the length of what follows, low byte first: 8000 is 128, for
    // eight names of 16 bytes each.
    Bytes namesFrame = Hex("5a5a 4b 0000 00000000 0d00 8000");
    const char* names[] = {"Front", "Über", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8"};
    for (const char* name : names) {
        // The zeroed slot pads the name and ends it. strlen counts bytes, so "Über" takes five of
        // them in UTF-8.
        Bytes slot(16, 0);
        std::memcpy(slot.data(), name, std::strlen(name));
        namesFrame.insert(namesFrame.end(), slot.begin(), slot.end());
    }
    const struct Case {
        std::vector<std::string> args;
        const char* letters;  // every frame the unit heard, in order
        Bytes change;         // the frame that changes the unit
        std::function<bool(const Json&)> shows;
    } cases[] = {
        {{"switch", m_units[0], "3", "on"},
         "ALEH",
         Hex("5a5a 45 0300 01000000 0d00 0000"),
         [](const Json& u) { return u["channels"][2]["on"] == true; }},
        {{"switch", m_units[0], "Amp L", "off"},
         "ALEH",
         Hex("5a5a 45 0200 00000000 0d00 0000"),
         [](const Json& u) { return u["channels"][1]["on"] == false; }},
        // The delays not given go back as the unit reported them.
        {{"delays", m_units[0], "3=30", "Lights=0"},
         "ALHIH",
         Hex("5a5a 49 0000 00000000 0d00 3000"
             "0000 01000000 0000 02000000 0000 1e000000 0000 04000000"
             "0000 05000000 0000 06000000 0000 00000000 0000 08000000"),
         [](const Json& u) {
             // "Lights" is the name of channel 7, hence index 6. Channel 8 was not given, so its 8
             // s must come through the write unchanged. In the frame each delay is a four-byte
             // number, low byte first, after two zero bytes: 30 is 1e000000, and 300 in the next
             // case is 2c010000.
             return u["channels"][2]["delay"] == 30 && u["channels"][6]["delay"] == 0 &&
                    u["channels"][7]["delay"] == 8;
         }},
        {{"delays", m_units[0], "0", "1", "2", "3", "4", "5", "6", "300"},
         "ALIH",
         Hex("5a5a 49 0000 00000000 0d00 3000"
             "0000 00000000 0000 01000000 0000 02000000 0000 03000000"
             "0000 04000000 0000 05000000 0000 06000000 0000 2c010000"),
         [](const Json& u) { return u["channels"][7]["delay"] == 300; }},
        {{"power-up", m_units[0], "2", "Spare"},
         "ALJH",
         Hex("5a5a 4a 0000 00000000 0d00 0800 00 01 00 00 00 00 00 01"),
         [](const Json& u) {
             // The command gives the whole set, not an addition to it: channel 1 was on at
             // power-up before, is not listed, and must now be off.
             return u["channels"][0]["powerUp"] == false && u["channels"][1]["powerUp"] == true &&
                    u["channels"][7]["powerUp"] == true;
         }},
        // A unit without names gets the window's CH1 ... CH8 for the channels not renamed.
        {{"names", m_units[1], "1=Front", "2=Über"},
         "ALKL",
         namesFrame,
         [](const Json& u) { return u["names"][1] == "Über" && u["names"][2] == "CH3"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const size_t mark = LogMark();
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto heard = Heard(m_lab, mark);
        EXPECT_EQ(Letters(heard), c.letters);
        // Byte 2 of the expected frame is its letter, so the change is picked out of the connect,
        // names and status frames around it before the bytes are compared.
        const auto change = FirstWithLetter(heard, static_cast<char>(c.change[2]));
        ASSERT_TRUE(change);
        EXPECT_EQ(change->bytes, c.change);
        const Json document = ParseJson(r.out);
        ASSERT_EQ(document["units"].size(), 1u) << r.out;
        // Checks what the tool printed after reading the unit again. With the frame check above,
        // this covers both what was sent and what the unit made of it. A names change is read back
        // by a second L, so its document has "names" instead of channel states.
        EXPECT_TRUE(c.shows(document["units"][0])) << r.out;
    }

    // --all: every unit the discovery finds, each switched and read back.
    const size_t mark = LogMark();
    const CliResult all = Run({"--json", "switch", "--all", "8", "on"});
    ASSERT_EQ(all.status, 0) << all.err;
    const Json document = ParseJson(all.out);
    // Only one unit address was ever given above, so three entries here can come only from the
    // tool's own discovery.
    ASSERT_EQ(document["units"].size(), 3u) << all.out;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(document["units"][i]["channels"][7]["on"], true) << i;
    }
    const auto heard = Heard(m_lab, mark);
    // Exactly three equal frames: one for each unit and none sent twice.
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                            [](const LogRecord& h) {
                                return h.bytes == Hex("5a5a 45 0800 01000000 0d00 0000");
                            }),
              3);
}

// A unit that acts on a change some milliseconds after it arrives (as real ones do) is given
// its time before anything is sent again: each change goes out once and is confirmed.
TEST_F(CliLab, AUnitSlowToActIsGivenTimeAndEachChangeGoesOutOnce) {
    // Stays in force for the whole test, so every case below meets the delay. A tool that took the
    // first old status for a lost change would send its frame again, and the counts below would be
    // 2 instead of 1.
    ASSERT_TRUE(m_lab.Command("lag 1 40"));
    const struct Case {
        std::vector<std::string> args;
        char change;  // the letter of the frame that changes the unit
        std::function<bool(const Json&)> shows;
    } cases[] = {
        {{"switch", m_units[0], "5", "on"},
         'E',
         [](const Json& u) { return u["channels"][4]["on"] == true; }},
        {{"delays", m_units[0], "0", "1", "2", "3", "4", "5", "6", "77"},
         'I',
         [](const Json& u) { return u["channels"][7]["delay"] == 77; }},
        {{"power-up", m_units[0], "3"},
         'J',
         [](const Json& u) { return u["channels"][2]["powerUp"] == true; }},
        {{"names", m_units[0], "4=Slow"},
         'K',
         [](const Json& u) { return u["names"][3] == "Slow"; }},
        {{"sequence", m_units[0], "on", "--step", "0"}, 'E', [](const Json&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const size_t mark = LogMark();
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string letters = Letters(Heard(m_lab, mark));
        const Json document = ParseJson(r.out);
        // A sequence prints its steps and whether it completed, not the unit's new report, so it
        // is checked here and leaves the loop before the checks on "units".
        if (c.args[0] == "sequence") {
            EXPECT_EQ(document["completed"], true) << r.out;
            // Each channel not on already is switched once.
            const auto& steps = document["steps"];
            // Channels already on are skipped, among them channel 5 from the first case. The
            // number of E frames must therefore match the steps really taken, not the eight
            // channels.
            const auto switched = std::count_if(steps.begin(), steps.end(),
                                                [](const Json& step) { return !step["skipped"]; });
            // Without a lower bound, a sequence that skipped every step would pass with 0 equal to
            // 0.
            EXPECT_GE(switched, 2) << r.out;
            EXPECT_EQ(std::count(letters.begin(), letters.end(), 'E'), switched) << letters;
            continue;
        }
        EXPECT_EQ(std::count(letters.begin(), letters.end(), c.change), 1) << letters;
        ASSERT_EQ(document["units"].size(), 1u) << r.out;
        EXPECT_TRUE(c.shows(document["units"][0])) << r.out;
    }
}

TEST_F(CliLab, SetAddressBroadcastsTheUnitsSlotAndShowsItsNewReport) {
    const size_t mark = LogMark();
    // The MAC goes in with colons and is expected back with dashes, so the two spellings must name
    // the same unit.
    const CliResult r = Run({"--json", "set-address", MacOf(1, ':'), "--name", "Truck Two", "--ip",
                             "10.99.0.40", "--mask", "255.255.0.0", "--gateway", "10.99.0.254"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json document = ParseJson(r.out);
    ASSERT_EQ(document["units"].size(), 1u) << r.out;
    const Json& unit = document["units"][0];
    EXPECT_EQ(unit["address"], "10.99.0.40");
    EXPECT_EQ(unit["name"], "Truck Two");
    EXPECT_EQ(unit["mask"], "255.255.0.0");
    EXPECT_EQ(unit["gateway"], "10.99.0.254");
    EXPECT_EQ(unit["mac"], MacOf(1));
    EXPECT_EQ(unit["version"], "V2.13");

    const auto heard = Heard(m_lab, mark);
    const auto write = FirstWithLetter(heard, 'F');
    ASSERT_TRUE(write);
    EXPECT_EQ(write->local, 0xFFFFFFFFu) << "broadcast, as the device dialog does";
    // 13 header bytes and a slot of 100, the 6400 in the header below. A fixed size must be
    // certain before the offsets that follow are read.
    ASSERT_EQ(write->bytes.size(), 113u);
    EXPECT_EQ(Bytes(write->bytes.begin(), write->bytes.begin() + 13),
              Hex("5a5a 46 0000 00000000 0d00 6400"));
    // The name as the dialog stores it: the old name's bytes stay behind the terminator.
    const char storedName[] = "Truck Two\0 B";
    // sizeof takes in the array's own terminator, so 13 bytes are compared: nine letters, a zero,
    // the " B" left at places 10 and 11 by the longer old name, and the zero that ended it. A slot
    // cleared before writing would fail here.
    EXPECT_EQ(std::memcmp(write->bytes.data() + 13, storedName, sizeof storedName), 0);
    // Addresses as the slot holds them: little-endian numbers.
    EXPECT_EQ(Bytes(write->bytes.begin() + 77, write->bytes.begin() + 89),
              Hex("2800630a 0000ffff fe00630a"));
    // With a space as separator, the MAC text is already in the form Hex() reads.
    EXPECT_EQ(Bytes(write->bytes.begin() + 89, write->bytes.begin() + 95),
              Hex(MacOf(1, ' ').c_str()));
}

// A second link, its unit set to an address of no network here: the discovery goes out of
// every interface and reaches it, and its settings leave by the link it answered on only.
TEST_F(CliLab, DiscoveryReachesEveryLinkAndSettingsLeaveByTheUnitsOwn) {
    ASSERT_TRUE(m_lab.AddLinkB({1, {"172.31.77.5/24"}, ""})) << m_lab.Problem();
    const CliResult found = Run({"--json", "discover", "--timeout", "1.5"});
    ASSERT_EQ(found.status, 0) << found.err;
    std::vector<std::string> addresses;
    const Json document = ParseJson(found.out);
    for (const Json& unit : document["units"]) addresses.push_back(unit["address"]);
    // Answers from two links may come in any order, so both lists are sorted and compared as sets.
    // Comparing them whole also catches a unit listed twice.
    std::sort(addresses.begin(), addresses.end());
    std::vector<std::string> expected = m_units;
    for (const uint32_t b : m_lab.LinkBUnitAddresses()) {
        expected.push_back(quarventa::protocol::Ipv4Address(b).ToDotted());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(addresses, expected) << found.out << found.err;

    // Each link has its own simulator and log, so each needs its own mark.
    const size_t markA = LogMark();
    const size_t markB = m_lab.LinkB().LogLines().size();
    const CliResult moved = Run(
        {"--json", "set-address", "172.31.77.5", "--ip", "10.77.0.5", "--gateway", "10.77.0.1"});
    EXPECT_EQ(moved.status, 0) << moved.err;
    // Counts by letter and full size, so only settings writes count. The discovery that may come
    // before them is expected on both links and must not be taken for one.
    const auto writes = [](const std::vector<LogRecord>& records, size_t from) {
        return std::count_if(
            records.begin() + static_cast<long>(from), records.end(), [](const LogRecord& r) {
                return r.direction == "in" && r.bytes.size() == 113 && r.bytes[2] == 'F';
            });
    };
    // One or more, since the write may be repeated; on the other link even one would be wrong.
    EXPECT_GE(writes(m_lab.LinkB().LogRecords(), markB), 1) << "the unit's own link";
    EXPECT_EQ(writes(m_lab.Simulator().LogRecords(), markA), 0) << "no other link";
}

TEST_F(CliLab, ARequestTheUnitLostIsSentAgain) {
    ASSERT_TRUE(m_lab.Command("drop 1 1"));
    const size_t mark = LogMark();
    const CliResult r = Run({"--json", "status", m_units[0]});
    ASSERT_EQ(r.status, 0) << r.err;
    // The simulator logs the request it drops, so both tries show. The exchange then goes on from
    // the names and does not start over.
    EXPECT_EQ(Letters(Heard(m_lab, mark)), "AALH");
    EXPECT_EQ(ParseJson(r.out)["units"][0]["unitId"], 1);
}

TEST_F(CliLab, AUnitThatDoesNotAnswerEndsWithOneAfterItsTries) {
    ASSERT_TRUE(m_lab.Command("silence 1"));
    const size_t mark = LogMark();
    // One retry means two tries, so about 0.4 s of waiting. The 3 s limit below leaves room for
    // starting the program, yet would catch longer default waits.
    const CliResult r = Run({"--json", "--retries", "1", "--timeout", "0.2", "status", m_units[0]});
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.took, 3s) << "two tries of 0.2 s, and no more";
    // Nothing but the two connects: without an answer to A, neither names nor status may be asked
    // for.
    EXPECT_EQ(Letters(Heard(m_lab, mark)), "AA");
    const Json document = ParseJson(r.out);
    EXPECT_EQ(document["error"]["exit"], 1) << r.out;
    // The failure stands both at the top of the document and at the unit it belongs to, so a
    // script that asks several units can tell which one failed.
    EXPECT_EQ(document["units"][0]["error"]["exit"], 1) << r.out;
    EXPECT_NE(r.err.find("did not answer the connect request (2 tries, 0.2 s apart)"),
              std::string::npos)
        << r.err;
}

TEST_F(CliLab, ARefusingUnitEndsWithThreeAndKeepsItsSettings) {
    const struct {
        const char* simulator;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"refuse 1", {"status", m_units[0]}, "refused the connection"},
        {"refuse-submits 1", {"delays", m_units[0], "1=9"}, "refused the delays"},
        {"refuse-submits 1", {"power-up", m_units[0], "none"}, "refused the power-up outputs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.simulator);
        ASSERT_TRUE(m_lab.Command(c.simulator));
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Both refusals are lifted after each case, whichever was set, so the next case and the
        // status read at the end meet a unit that accepts again.
        ASSERT_TRUE(m_lab.Command("accept 1"));
        ASSERT_TRUE(m_lab.Command("accept-submits 1"));
    }
    const CliResult after = Run({"--json", "status", m_units[0]});
    ASSERT_EQ(after.status, 0);
    const Json unit = ParseJson(after.out)["units"][0];
    // Had the refused changes been applied, channel 1 would now show a delay of 9 and powerUp
    // false.
    EXPECT_EQ(unit["channels"][0]["delay"], 1);
    EXPECT_EQ(unit["channels"][0]["powerUp"], true);
}

TEST_F(CliLab, APortHeldByAnotherProgramEndsWithFourAndSaysSo) {
    // A socket belongs to the network namespace it is opened in and stays there. So the port is
    // taken inside the controller namespace, where the tool will want it, and the test then goes
    // back to its own. The endpoint has to live until the tool has run.
    ASSERT_TRUE(m_lab.EnterControllerNamespace());
    quarventa::protocol::UdpEndpoint window;
    ASSERT_TRUE(window.Open(1202));
    ASSERT_TRUE(m_lab.LeaveControllerNamespace());
    const size_t mark = LogMark();
    const CliResult r = Run({"--json", "status", m_units[0]});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("UDP port 1202 is held by another program (the window is probably open)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ParseJson(r.out)["error"]["exit"], 4) << r.out;
    EXPECT_TRUE(Heard(m_lab, mark).empty());
}

TEST_F(CliLab, UsageErrorsEndWithTwoInOneLineAndSendNothing) {
    const std::string unit = m_units[0];
    const std::string broadcast = unit.substr(0, unit.rfind('.')) + ".255";
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"switch", unit, "9", "on"}, "channel 9 does not exist"},
        {{"switch", unit, "3", "maybe"}, "neither on nor off"},
        {{"delays", unit, "3=301"}, "delay 301 s for channel 3 is out of range"},
        {{"delays", unit, "3=abc"}, "not a whole number"},
        {{"delays", unit, "1", "2", "3"}, "all eight"},
        {{"names", unit, "2=0123456789abcdef"}, "at most 15"},
        {{"names", unit, "2=Ünterbühne1234"}, "at most 15"},  // 16 bytes in 14 characters
        {{"set-address", unit, "--name", std::string(32, 'x')}, "at most 31"},
        {{"set-address", unit, "--mask", "255.0.255.0"}, "not a subnet mask"},
        {{"set-address", unit}, "give --name"},
        {{"status", broadcast}, "not the address of one unit"},
        {{"status", "10.1.2"}, "not an IPv4 address"},
        {{"status"}, "a UNIT (or --all) is missing"},
        {{"switch", unit, "3"}, "on or off is missing"},
        {{"sequence", unit}, "on or off is missing"},
        {{"delays", unit}, "a delay (CH=SECONDS, or all eight) is missing"},
        {{"status", "--all", unit}, "not both"},
        {{"--frobnicate", "status", unit}, "--frobnicate"},
        {{"--retries", "99", "status", unit}, "--retries"},
        {{"frob"}, "unknown command 'frob'"},
    };
    const size_t mark = LogMark();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("quarventa-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    const CliResult json = Run({"--json", "switch", unit, "9", "on"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(ParseJson(json.out)["error"]["exit"], 2) << json.out;
    EXPECT_TRUE(Heard(m_lab, mark).empty()) << "nothing sent";
}

class CliNames : public CliLab {
  protected:
    // Two units share a name and the third has its own, so one lab serves both the ambiguous and
    // the clear lookup.
    CliNames()
        : CliLab(LabOptions{3, "[unit]\nname = Dup\n[unit]\nname = Dup\n[unit]\nname = Solo\n"}) {}
};

TEST_F(CliNames, ANameOrAMacIsResolvedByADiscovery) {
    size_t mark = LogMark();
    CliResult r = Run({"--json", "status", "Solo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseJson(r.out)["units"][0]["address"], m_units[2]);
    auto heard = Heard(m_lab, mark);
    ASSERT_FALSE(heard.empty());
    // A name says nothing about where the unit is, so the first datagram has to be the broadcast.
    // The connect found below must then go to the third unit alone.
    EXPECT_EQ(heard.front().local, 0xFFFFFFFFu) << "a discovery first";
    const auto connect = FirstWithLetter(heard, 'A');
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->local, m_lab.UnitAddresses()[2]);

    for (const char separator : {'-', ':'}) {
        std::string mac = MacOf(1, separator);
        // The colon form is also put in lower case, so the two rounds cover both separators and
        // both cases.
        if (separator == ':') std::transform(mac.begin(), mac.end(), mac.begin(), ::tolower);
        r = Run({"--json", "status", mac});
        ASSERT_EQ(r.status, 0) << mac << r.err;
        EXPECT_EQ(ParseJson(r.out)["units"][0]["address"], m_units[1]) << mac;
    }

    mark = LogMark();
    r = Run({"status", "Dup"});
    // An ambiguous name counts as a usage error (2), and the message lists address and MAC of each
    // candidate so that the user can pick one. A name nobody has ends with 1, like a unit that
    // does not answer.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("2 units are named 'Dup'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(m_units[0] + " (" + MacOf(0) + ")"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(m_units[1] + " (" + MacOf(1) + ")"), std::string::npos) << r.err;
    EXPECT_FALSE(FirstWithLetter(Heard(m_lab, mark), 'A')) << "no unit was connected";

    r = Run({"status", "Nobody"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no unit named 'Nobody'"), std::string::npos) << r.err;
}

TEST_F(CliLab, WatchPrintsAChangeMadeAtTheUnitAndCtrlCEndsIt) {
    CliProcess watch(m_lab, {"--json", "watch", m_units[0]});
    const auto first = watch.WaitForLine([](const std::string&) { return true; }, 5s);
    ASSERT_TRUE(first) << watch.Stderr();
    // The starting state matters: channel 5 is off in this line, so it cannot satisfy the wait for
    // "on" below.
    EXPECT_EQ(ParseJson(*first)["channels"][4]["on"], false);

    ASSERT_TRUE(m_lab.Command("channel 1 5 on"));
    const auto changed = watch.WaitForLine(
        [](const std::string& line) { return ParseJson(line)["channels"][4]["on"] == true; }, 5s);
    ASSERT_TRUE(changed) << watch.Stdout();
    EXPECT_EQ(ParseJson(*changed)["address"], m_units[0]);
    // Two lines in all, the first status and the change. A status read again without a difference
    // must print nothing.
    EXPECT_EQ(watch.StdoutLines().size(), 2u) << "one line per change: " << watch.Stdout();

    watch.Interrupt();
    // Interrupting is the normal way to end a watch, so it exits with 0, unlike a sequence cut
    // short, which ends with 130.
    EXPECT_EQ(watch.Wait(5s), 0) << watch.Stderr();
    EXPECT_TRUE(watch.Stderr().empty()) << watch.Stderr();
}

TEST_F(CliLab, WatchSaysWhenTheUnitFallsSilentAndShowsItAgainWhenItAnswers) {
    CliProcess watch(m_lab, {"--json", "watch", m_units[0]});
    ASSERT_TRUE(watch.WaitForLine([](const std::string&) { return true; }, 5s)) << watch.Stderr();
    ASSERT_TRUE(m_lab.Command("silence 1"));
    // Only the line about the silence has the key "answering"; status lines have "channels"
    // instead. The waits tell them apart by that.
    const auto silent = watch.WaitForLine(
        [](const std::string& line) { return ParseJson(line).contains("answering"); }, 5s);
    ASSERT_TRUE(silent) << watch.Stdout();
    EXPECT_EQ(ParseJson(*silent)["answering"], false);
    EXPECT_EQ(ParseJson(*silent)["address"], m_units[0]);
    ASSERT_TRUE(m_lab.Command("resume 1"));
    // The same status as before it fell silent, shown again: it is live once more.
    ASSERT_TRUE(watch.WaitForLine(
        [](const std::string& line) { return ParseJson(line).contains("channels"); }, 5s, 2));
    // First status, silence, status again. The last wait began at index 2, since from the start it
    // would have matched the first status at once.
    EXPECT_EQ(watch.StdoutLines().size(), 3u) << watch.Stdout();
    watch.Interrupt();
    EXPECT_EQ(watch.Wait(5s), 0) << watch.Stderr();
}

// Channels already in the wanted state are skipped, and the output says which.
TEST_F(CliLab, SequenceSaysWhichChannelsItSkipped) {
    const struct Case {
        const char* channels;  // as the unit starts, channel 1 first
        const char* direction;
        std::vector<int> skipped;
        const char* line;
    } cases[] = {
        {"01001000", "on", {2, 5}, "  skipped channels 2, 5 (already on)"},
        {"11111101", "off", {7}, "  skipped channel 7 (already off)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        ASSERT_TRUE(m_lab.Command(std::string("channels 1 ") + c.channels));
        const CliResult text = Run({"sequence", m_units[0], c.direction, "--step", "0"});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(m_units[0] + c.line + "\n"), std::string::npos) << text.out;
        // One line per channel switched, and the one that lists the skipped.
        EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 8 - c.skipped.size() + 1)
            << text.out;

        ASSERT_TRUE(m_lab.Command(std::string("channels 1 ") + c.channels));
        const CliResult json = Run({"--json", "sequence", m_units[0], c.direction, "--step", "0"});
        ASSERT_EQ(json.status, 0) << json.err;
        const Json document = ParseJson(json.out);
        EXPECT_EQ(document["completed"], true) << json.out;
        std::vector<int> skipped;
        for (const Json& entry : document["skipped"]) {
            EXPECT_EQ(entry["address"], m_units[0]);
            skipped.push_back(entry["channel"]);
        }
        EXPECT_EQ(skipped, c.skipped) << json.out;
        std::vector<int> skippedSteps;
        for (const Json& step : document["steps"]) {
            if (step["skipped"] == true) skippedSteps.push_back(step["channel"]);
        }
        EXPECT_EQ(skippedSteps, c.skipped) << json.out;
    }
}

TEST_F(CliLab, SequenceSwitchesInOrderAndCtrlCStopsItBetweenSteps) {
    ASSERT_TRUE(m_lab.Command("channels 1 00000000"));
    size_t mark = LogMark();
    const CliResult done = Run({"--json", "sequence", m_units[0], "on", "--step", "0"});
    ASSERT_EQ(done.status, 0) << done.err;
    const Json document = ParseJson(done.out);
    EXPECT_EQ(document["completed"], true);
    ASSERT_EQ(document["steps"].size(), 8u) << done.out;
    EXPECT_EQ(document["skipped"], Json::array()) << done.out;
    std::vector<int> switched;
    for (const LogRecord& h : Heard(m_lab, mark)) {
        if (h.bytes.size() == 13 && h.bytes[2] == 'E') {
            EXPECT_EQ(h.bytes[5], 1) << "on";
            switched.push_back(h.bytes[3]);
        }
    }
    EXPECT_EQ(switched, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Down again, stopped while it waits before its third step.
    mark = LogMark();
    CliProcess sequence(m_lab, {"--json", "sequence", m_units[0], "off", "--step", "1"});
    const auto second = m_lab.WaitForLog(
        [](const LogRecord& r) {
            return r.direction == "in" && r.bytes.size() == 13 && r.bytes[2] == 'E' &&
                   r.bytes[3] == 7;
        },
        10s, mark);
    ASSERT_TRUE(second);
    sequence.Interrupt();
    EXPECT_EQ(sequence.Wait(5s), 130) << sequence.Stderr();
    EXPECT_NE(sequence.Stderr().find("stopped after channel 7 of " + m_units[0]), std::string::npos)
        << sequence.Stderr();
    const Json stopped = ParseJson(sequence.Stdout());
    EXPECT_EQ(stopped["completed"], false);
    EXPECT_EQ(stopped["stoppedAfter"]["channel"], 7);
    EXPECT_EQ(stopped["error"]["exit"], 130);
    std::this_thread::sleep_for(1500ms);
    switched.clear();
    for (const LogRecord& h : Heard(m_lab, mark)) {
        if (h.bytes.size() == 13 && h.bytes[2] == 'E') switched.push_back(h.bytes[3]);
    }
    EXPECT_EQ(switched, (std::vector<int>{8, 7})) << "nothing after the stop";
}

}  // namespace
