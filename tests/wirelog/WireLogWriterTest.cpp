/*
 * Checks the log writer against real files: when appended lines reach the disk, that lines from
 * several threads do not mix, and how failures are reported. The interval passed to the
 * constructor selects the mode, with 0 writing inside Append and anything longer leaving the write
 * for later. Each test opens a writer, appends and then reads the file back through a separate
 * stream, so it sees what has left the writer's buffer. Where a test counts all lines it calls
 * Close first, because that writes out what is still held.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wirelog/WireLogWriter.h"

using namespace std::chrono_literals;
using quarventa::wirelog::WireLogWriter;

namespace {

class WireLogWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        m_directory = std::filesystem::temp_directory_path() /
                      ("quarventa-wirelog-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_directory);
        m_path = m_directory + "/wire.log";
        std::filesystem::remove(m_path);
    }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    // Reads the file afresh on each call. A file that does not exist gives an empty list, and a
    // last line without its newline still counts as a line.
    std::vector<std::string> Lines() const {
        std::ifstream file(m_path);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(file, line)) lines.push_back(line);
        return lines;
    }

    // Polls until enough lines are there or the time is up, then returns the last reading either
    // way, so a failed comparison shows what did arrive.
    std::vector<std::string> LinesWithin(size_t count, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<std::string> lines = Lines();
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            lines = Lines();
        }
        return lines;
    }

    std::string m_directory;
    std::string m_path;
};

TEST_F(WireLogWriterTest, WriteThroughHasEachLineOnDiskWhenAppendReturns) {
    WireLogWriter writer(0ms);
    ASSERT_TRUE(writer.Open(m_path));
    writer.Append(R"({"n":1})");
    EXPECT_EQ(Lines(), std::vector<std::string>{R"({"n":1})"});
    writer.Append(R"({"n":2})");
    EXPECT_EQ(Lines(), (std::vector<std::string>{R"({"n":1})", R"({"n":2})"}));
    writer.Close();
    EXPECT_FALSE(writer.Failure());
}

TEST_F(WireLogWriterTest, BufferedLinesReachTheDiskWithinTheIntervalAndAllAtClose) {
    WireLogWriter writer;  // at least once a second
    ASSERT_TRUE(writer.Open(m_path));
    writer.Append("first");
    writer.Append("second");
    // Relies on this check running before the first timed flush, which the default interval leaves
    // ample time for.
    EXPECT_TRUE(Lines().empty()) << "written on the caller's thread, not buffered";

    EXPECT_EQ(LinesWithin(2, 3s), (std::vector<std::string>{"first", "second"}))
        << "still unwritten long after the flush interval, with the file open";

    for (int i = 0; i < 1000; ++i) writer.Append("line " + std::to_string(i));
    writer.Close();
    const auto lines = Lines();
    // The two lines already flushed and the 1000 appended since; Close must not lose those still
    // waiting.
    ASSERT_EQ(lines.size(), 1002u);
    EXPECT_EQ(lines.back(), "line 999");
    EXPECT_FALSE(writer.Failure());
    EXPECT_EQ(writer.DroppedLines(), 0u);
}

TEST_F(WireLogWriterTest, LinesFromTwoThreadsStayWhole) {
    WireLogWriter writer(50ms);
    ASSERT_TRUE(writer.Open(m_path));
    const std::string a(300, 'a'), b(300, 'b');
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i) writer.Append(a);
    });
    for (int i = 0; i < 2000; ++i) writer.Append(b);
    // Both threads have to be done before Close, or late lines would miss the file and the count
    // of 4000.
    other.join();
    writer.Close();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 4000u);
    // One letter per thread makes mixing visible: a line with parts of both, or of the wrong
    // length, equals neither text.
    for (const std::string& line : lines) ASSERT_TRUE(line == a || line == b) << line;
}

// /dev/full opens and then fails every write with ENOSPC: a full disk.
TEST_F(WireLogWriterTest, AFullDiskIsReportedOnceAndAppendGoesOn) {
    // The same behaviour is required whether the write fails inside Append or later, at the timed
    // flush.
    for (const auto interval : {0ms, 20ms}) {
        SCOPED_TRACE("flush interval " + std::to_string(interval.count()) + " ms");
        WireLogWriter writer(interval);
        ASSERT_TRUE(writer.Open("/dev/full"));
        EXPECT_FALSE(writer.TakeFailure()) << "a failure before anything was written";
        writer.Append("lost");
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        // Failure only looks, so polling with it does not use up the single report that
        // TakeFailure hands out below.
        while (!writer.Failure() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        for (int i = 0; i < 100; ++i) writer.Append("also lost");

        const auto failure = writer.TakeFailure();
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->find("/dev/full"), std::string::npos) << *failure;
        EXPECT_NE(failure->find(std::strerror(ENOSPC)), std::string::npos) << *failure;
        EXPECT_FALSE(writer.TakeFailure()) << "reported twice";
        writer.Append("after the report");
        writer.Close();
        EXPECT_FALSE(writer.TakeFailure()) << "reported again at close";
        // Taking the report does not erase the cause, which remains readable after Close.
        EXPECT_EQ(writer.Failure(), failure);
        // One line before the failure was seen, 100 after it and one after the report: 1 + 100 +
        // 1. The line whose write failed counts as dropped too.
        EXPECT_EQ(writer.DroppedLines(), 102u);
    }
}

TEST_F(WireLogWriterTest, AFileThatCannotBeOpenedSaysWhy) {
    WireLogWriter writer;
    // Cleared so that the ENOENT below must come from Open and not from an earlier call.
    errno = 0;
    EXPECT_FALSE(writer.Open(m_directory + "/no/such/folder/wire.log"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(writer.IsOpen());
    writer.Append("nowhere");  // nothing to write to, nothing to fail
    writer.Close();
    EXPECT_FALSE(writer.Failure());
}

}  // namespace
