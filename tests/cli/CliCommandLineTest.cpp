// The command line as the program parses it, in-process: help, the version and the messages of
// a command given too few words. Nothing here opens a socket (the words are checked before the
// program binds UDP 1202); the lab tests run the built program for what reaches a unit.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/CommandTable.h"
#include "protocol/LocalInterfaces.h"

using namespace quarventa;
using namespace quarventa::cli;

namespace {

struct Parsed {
    std::vector<std::unique_ptr<CliCommand>> commands = MakeCommands();
    CommandLine line;
};

std::unique_ptr<Parsed> Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "quarventa-cli");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    auto parsed = std::make_unique<Parsed>();
    parsed->line = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed->commands);
    return parsed;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const char* const kCommandWords[][2] = {
    {"discover", ""},
    {"status", " UNIT...|--all"},
    {"switch", " UNIT...|--all CHANNEL on|off"},
    {"delays", " UNIT CH=SECONDS...|S1 ... S8"},
    {"power-up", " UNIT CHANNEL...|none"},
    {"names", " UNIT CH=NAME..."},
    {"set-address", " UNIT"},
    {"sequence", " UNIT...|--all on|off"},
    {"watch", " UNIT"},
};

TEST(CliCommandLine, EachCommandsHelpNamesTheProgramAndItsWordsAndPointsToTheCommonOptions) {
    for (const auto& [command, words] : kCommandWords) {
        SCOPED_TRACE(command);
        const auto parsed = Parse({command, "--help"});
        ASSERT_FALSE(parsed->line.failure);
        const std::string& help = parsed->line.help;
        const std::string usage =
            std::string("Usage: quarventa-cli ") + command + " [OPTIONS]" + words;
        EXPECT_NE(help.find(usage + "\n"), std::string::npos) << help;
        EXPECT_EQ(help.find("words"), std::string::npos) << help;
        // The common options are listed once, in the program's help, not under each command.
        EXPECT_NE(help.find("Common options (--json, --retries, --timeout, --server, "
                            "--token-file), UNIT and CHANNEL: "
                            "see quarventa-cli --help"),
                  std::string::npos)
            << help;
        EXPECT_EQ(help.find("One JSON document"), std::string::npos) << help;
        EXPECT_EQ(help.find("Exit status"), std::string::npos) << help;
        EXPECT_LE(Lines(help).size(), 14u) << help;
    }
}

TEST(CliCommandLine, TheProgramsHelpListsTheCommonOptionsAndEachCommandWithItsWords) {
    const auto parsed = Parse({"--help"});
    const std::string& help = parsed->line.help;
    EXPECT_EQ(help.rfind("quarventa-cli: ", 0), 0u) << help;
    EXPECT_NE(help.find("Usage: quarventa-cli [OPTIONS] COMMAND"), std::string::npos) << help;
    EXPECT_NE(help.find("Common options (before or after the command):\n  --json"),
              std::string::npos)
        << help;
    for (const char* option : {"--retries", "--timeout", "--version", "Exit status:"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    for (const auto& [command, words] : kCommandWords) {
        EXPECT_NE(help.find(std::string("\n  ") + command + words), std::string::npos)
            << command << "\n"
            << help;
    }
}

TEST(CliCommandLine, VersionPrintsTheVersionAndTheLicence) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--version"}, {"status", "--version"}}) {
        const auto parsed = Parse(words);
        ASSERT_FALSE(parsed->line.failure) << parsed->line.failure->message;
        EXPECT_EQ(parsed->line.command, nullptr);
        const auto lines = Lines(parsed->line.help);
        ASSERT_EQ(lines.size(), 2u) << parsed->line.help;
        EXPECT_EQ(lines[0], "quarventa-cli " QUARVENTA_VERSION);
        EXPECT_NE(lines[1].find("Apache License, Version 2.0"), std::string::npos) << lines[1];
    }
}

TEST(CliCommandLine, AMissingWordIsNamed) {
    const struct {
        std::vector<std::string> words;
        const char* says;  // the whole message, after "quarventa-cli: "
    } cases[] = {
        {{"switch", "10.1.2.10", "3"}, "switch: on or off is missing"},
        {{"switch", "--all", "3"}, "switch: on or off is missing"},
        {{"switch", "10.1.2.10", "on"}, "switch: the CHANNEL is missing"},
        {{"switch", "10.1.2.10"}, "switch: the CHANNEL and on or off are missing"},
        {{"switch"}, "switch: a UNIT (or --all), the CHANNEL and on or off are missing"},
        {{"switch", "10.1.2.10", "3", "maybe"}, "'maybe' is neither on nor off"},
        {{"sequence", "10.1.2.10"}, "sequence: on or off is missing"},
        {{"sequence", "--all"}, "sequence: on or off is missing"},
        {{"sequence"}, "sequence: a UNIT (or --all) and on or off are missing"},
        {{"status"}, "status: a UNIT (or --all) is missing"},
        {{"delays", "10.1.2.10"}, "delays: a delay (CH=SECONDS, or all eight) is missing"},
        {{"delays"}, "delays: a UNIT and a delay (CH=SECONDS, or all eight) are missing"},
        {{"power-up", "10.1.2.10"}, "power-up: a CHANNEL to come on (or none) is missing"},
        {{"names", "10.1.2.10"}, "names: a CH=NAME pair is missing"},
        {{"names"}, "names: a UNIT and a CH=NAME pair are missing"},
        {{"set-address"}, "set-address: a UNIT is missing"},
        {{"watch"}, "watch: a UNIT is missing"},
    };
    const protocol::LocalInterfaces none;
    for (const auto& c : cases) {
        std::string typed;
        for (const auto& word : c.words) typed += word + ' ';
        SCOPED_TRACE(typed);
        const auto parsed = Parse(c.words);
        ASSERT_FALSE(parsed->line.failure) << parsed->line.failure->message;
        ASSERT_NE(parsed->line.command, nullptr);
        const auto failure = parsed->line.command->Check(none);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->status, ExitStatus::Usage);
        EXPECT_EQ(failure->message, c.says);
    }
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{}, std::vector<std::string>{"--json", "--retries", "1"}}) {
        const auto parsed = Parse(words);
        ASSERT_TRUE(parsed->line.failure);
        EXPECT_EQ(parsed->line.failure->status, ExitStatus::Usage);
        EXPECT_EQ(parsed->line.failure->message, "a COMMAND is missing (see --help)");
    }
    const auto outOfRange = Parse({"--retries", "99"});
    ASSERT_TRUE(outOfRange->line.failure);
    EXPECT_NE(outOfRange->line.failure->message.find("--retries"), std::string::npos);
}

}  // namespace
