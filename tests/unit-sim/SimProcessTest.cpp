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
    const std::string dir =
        std::filesystem::temp_directory_path() / ("quarventa-sim-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string bad = dir + "/bad.conf";
    std::ofstream(bad) << "[unit]\nchannels = 12345678\n";
    const std::string empty = dir + "/empty.conf";
    std::ofstream(empty) << "";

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
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {UnitSimPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(argv.back());
        std::string output;
        EXPECT_EQ(RunProgram(argv, &output), 2);
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_EQ(output.rfind("quarventa-unit-sim: ", 0), 0u) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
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

}  // namespace
