/*
 * Writes a TrafficLog and checks what comes out of it: one test parses the file back into records,
 * the other lets the writes fail and reads stderr. Records are one line each, so text with quotes,
 * control bytes or newlines has to be escaped when written and restored when parsed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "LogRecord.h"
#include "TrafficLog.h"

using namespace quarventa::unitsim;
using quarventa::testing::LogRecord;

namespace {

// A frame of 13 header bytes and no payload, the same answer a unit gives to an accepted connect.
constexpr uint8_t kConnectAccepted[] = {0x5A, 0x5A, 'A', 1, 0, 0, 0, 0, 0, 13, 0, 0, 0};

std::vector<LogRecord> ReadRecords(const std::string& path) {
    std::ifstream file(path);
    std::vector<LogRecord> records;
    std::string line;
    while (std::getline(file, line)) {
        auto record = LogRecord::Parse(line);
        // A line that doesn't parse fails the test but is left out, so the records after it are
        // still read.
        EXPECT_TRUE(record) << line;
        if (record) records.push_back(std::move(*record));
    }
    return records;
}

TEST(TrafficLog, EveryRecordReadsBackWithItsFields) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("quarventa-traffic-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(path);
    {
        // The block ends the log's life before the file is read back.
        TrafficLog log;
        ASSERT_TRUE(log.Open(path));
        UnitSimulator simulator({DefaultUnit(0, 0x0A01020A, 0xFFFFFF00)});
        log.Ready(simulator);
        log.Datagram("out", {0x0A01020A, 1202}, {0x0A010201, 1202}, kConnectAccepted,
                     sizeof kConnectAccepted, "Network is unreachable");
        // A typed line is anything: quotes, a backslash, a control byte, a newline in the answer.
        log.Command(3, "chname 1 2 \"Dr\\ums\"\t", false, "no such unit\nsee help");
        log.Flood(4, 1000, 2, 1.23456);
    }
    const auto records = ReadRecords(path);
    std::filesystem::remove(path);
    // Asserted before the indexing below. A newline written raw in the command's answer would
    // split its record and fail here or in the parsing.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].direction, "ready");
    EXPECT_EQ(records[0].units, std::vector<std::string>{"10.1.2.10"});
    EXPECT_EQ(records[1].direction, "out");
    EXPECT_EQ(records[1].local, 0x0A01020Au);
    EXPECT_EQ(records[1].peer, 0x0A010201u);
    EXPECT_EQ(records[1].localPort, 1202);
    EXPECT_EQ(records[1].bytes,
              std::vector<uint8_t>(std::begin(kConnectAccepted), std::end(kConnectAccepted)));
    EXPECT_EQ(records[1].error, "Network is unreachable");
    EXPECT_EQ(records[1].json["commandName"], "Connect");
    EXPECT_EQ(records[2].direction, "command");
    EXPECT_EQ(records[2].seq, 3u);
    EXPECT_EQ(records[2].line, "chname 1 2 \"Dr\\ums\"\t");
    EXPECT_FALSE(records[2].ok);
    EXPECT_EQ(records[2].message, "no such unit\nsee help");
    EXPECT_EQ(records[3].direction, "flood");
    EXPECT_EQ(records[3].json["sent"], 1000);
    // The 1.23456 seconds passed in are logged rounded to three decimals.
    EXPECT_EQ(records[3].json["seconds"], 1.235);
    // A clock that counts from the start of the machine would give far smaller numbers.
    for (const LogRecord& r : records) EXPECT_GT(r.time, 1.6e9) << "seconds since the epoch";
}

TEST(TrafficLog, AFullDiskIsOneLineOnStderrAndTheUnitsGoOn) {
    TrafficLog log;
    // On Linux /dev/full opens normally and fails writes with ENOSPC, so the error arises at the
    // first record and not in Open.
    ASSERT_TRUE(log.Open("/dev/full"));
    ::testing::internal::CaptureStderr();
    for (uint64_t i = 1; i <= 5; ++i) log.Command(i, "list", true, "");
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Compared as a whole, so five failed records must give exactly one message.
    EXPECT_EQ(said, "quarventa-unit-sim: cannot write the wire log /dev/full: " +
                        std::string(std::strerror(ENOSPC)) + "; no more lines are logged\n");
}

}  // namespace
