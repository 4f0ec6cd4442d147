#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Lab.h"

using namespace quarventa::testing;

namespace {

// All of these fail before the simulator opens a socket.
TEST(SimulatorProcess, ConfigAndArgumentErrorsExitWithTwoAndOneLine) {
    // The process number keeps test processes that run at the same time out of each other's files.
    const std::string dir =
        std::filesystem::temp_directory_path() / ("quarventa-sim-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string bad = dir + "/bad.conf";
    // The temporary stream is destroyed at the end of the statement, so the text is in the file
    // before the simulator reads it.
    std::ofstream(bad) << "[unit]\nchannels = 12345678\n";
    const std::string empty = dir + "/empty.conf";
    std::ofstream(empty) << "";
    // Past the size a config can have: 2 MiB of zero bytes, without a newline.
    const std::string huge = dir + "/huge.conf";
    // Creates the file, because resize_file needs an existing one.
    std::ofstream{huge};
    std::filesystem::resize_file(huge, 2 << 20);
    const std::string longValue = dir + "/long-value.conf";
    std::ofstream(longValue) << "[unit]\nname = " << std::string(100 << 10, 'x') << "\n";
    const std::string longKey = dir + "/long-key.conf";
    std::ofstream(longKey) << "[unit]\n" << std::string(100 << 10, 'k') << " = 1\n";

    // The value 12345678 has the right length for channels but digits other than 0 and 1. The long
    // argument is 100 KiB, which stays below the 128 KiB that Linux allows for a single one.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--config", bad}, "bad.conf: line 2: channels"},
        {{"--config", empty}, "describes no unit"},
        {{"--config", dir + "/missing.conf"}, "cannot read config"},
        {{"--config", dir}, "cannot read config"},
        {{"--config"}, "bad argument '--config'"},
        {{"--port", "1203"}, "bad argument '--port'"},
        {{"--config", huge}, "huge.conf is larger than 1 MiB"},
        // Endless: read no further than the bound.
        {{"--config", "/dev/zero"}, "/dev/zero is larger than 1 MiB"},
        {{"--config", longValue}, "line 2: name: expected text of at most 32 bytes, got 'xxxxx"},
        {{"--config", longKey}, "line 2: unknown key 'kkkkk"},
        {{std::string(100 << 10, 'a')}, "bad argument 'aaaaa"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {UnitSimPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Cut to 80 characters, or a failure would print the whole 100 KiB argument.
        SCOPED_TRACE(argv.back().substr(0, 80));
        std::string output;
        EXPECT_EQ(RunProgram(argv, &output), 2);
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output.substr(0, 200);
        // Searching backwards from position 0 can match just at the start, so this tests the
        // prefix.
        EXPECT_EQ(output.rfind("quarventa-unit-sim: ", 0), 0u) << output.substr(0, 200);
        EXPECT_NE(output.find(c.says), std::string::npos) << output.substr(0, 200);
        // What it quotes of the input is cut short.
        EXPECT_LT(output.size(), 240u) << output.substr(0, 200);
    }
    std::filesystem::remove_all(dir);
}

TEST(SimulatorProcess, HelpDocumentsConfigAndCommands) {
    std::string output;
    EXPECT_EQ(RunProgram({UnitSimPath(), "--help"}, &output), 0);
    for (const char* word : {"--config", "--log", "[unit]", "names    = none", "silence UNIT",
                             "send FROM", "refuse"}) {
        EXPECT_NE(output.find(word), std::string::npos) << word;
    }
}

TEST(SimulatorProcess, VersionNamesTheProgramAndItsLicence) {
    std::string output;
    EXPECT_EQ(RunProgram({UnitSimPath(), "--version"}, &output), 0);
    EXPECT_EQ(output.rfind("quarventa-unit-sim 1.1\n", 0), 0u) << output;
    EXPECT_NE(output.find("Apache License, Version 2.0"), std::string::npos) << output;
}

}  // namespace
