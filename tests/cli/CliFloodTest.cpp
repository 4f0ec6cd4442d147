// quarventa-cli while the simulator floods its address with the reports of ever new units, from
// many addresses, as a hostile or broken network may: the unit asked keeps its lane, so every
// command still gets its answers in time. Run alone (the robustness label): its timing is its own.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "Lab.h"

using namespace quarventa::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

TEST(CliFlood, CommandsGetTheirAnswersUnderAFloodOfNewUnitsReports) {
    Lab lab;
    QUARVENTA_REQUIRE_LAB(lab);
    const std::string unit = lab.UnitAddressTexts()[0];
    // The simulator floods the last sender it heard: the tool's address and port.
    ASSERT_EQ(RunCli(lab, {"status", unit}).status, 0);
    const size_t mark = lab.LogLines().size();
    ASSERT_TRUE(lab.Command("flood 10 1 reports"));
    std::this_thread::sleep_for(500ms);  // the storm under way

    const struct {
        std::vector<std::string> args;
        bool on;  // channel 5 as the command leaves it
    } steps[] = {
        {{"--json", "switch", unit, "5", "on"}, true},
        {{"--json", "status", unit}, true},
        {{"--json", "switch", unit, "5", "off"}, false},
        {{"--json", "sequence", unit, "on", "--step", "0"}, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.args[1]);
        const CliResult r = RunCli(lab, step.args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Each request answered at its first or second try, not after a timeout of them all.
        EXPECT_LT(r.took, 3s);
        if (step.args[1] != "sequence") {
            const Json document = Json::parse(r.out);
            EXPECT_EQ(document["units"][0]["channels"][4]["on"], step.on) << r.out;
        }
    }
    // The flood's end is logged with what it sent.
    std::string endLine;
    for (auto until = std::chrono::steady_clock::now() + 15s;
         endLine.empty() && std::chrono::steady_clock::now() < until;) {
        const auto lines = lab.LogLines();
        for (size_t i = mark; i < lines.size() && endLine.empty(); ++i) {
            const auto record = LogRecord::Parse(lines[i]);
            if (record && record->direction == "flood") endLine = lines[i];
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(endLine.empty()) << "the simulator never ended its flood";
    EXPECT_GT(LogRecord::NumberField(endLine, "sent"), 10000u) << "a flood at full speed";
}

}  // namespace
