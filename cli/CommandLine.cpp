#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <sstream>

#include "HelpFormatter.h"
#include "Limits.h"

namespace quarventa::cli {

namespace {

const char* const kDescription =
    "quarventa-cli: the QUARVENTA controller for scripts and terminals. It speaks to sequential "
    "power units on UDP port 1202, as the window does; only one of the two can run at a time.";

const char* const kVersion = "quarventa-cli " QUARVENTA_VERSION "\n" QUARVENTA_LICENSE_LINE "\n";

const char* const kFooter = R"(UNIT is an address (10.1.2.10), a MAC (02-51-56-01-02-0A or
02:51:56:01:02:0a) or a unit's name; a MAC or a name is looked up by a discovery first.
CHANNEL is 1 to 8 or a channel's name on the unit.

While "quarventa-cli serve" holds UDP 1202, every other command goes through it: at
http://127.0.0.1:8080, or at --server URL (QUARVENTA_SERVER), with the token in
--token-file (QUARVENTA_TOKEN_FILE). Its output and exit status are the same; the
server then sends each request again by its own --retries and --timeout.

Each request that has a reply is sent again while none comes (--retries more times,
--timeout seconds apart). A command that changes a unit reads it back and shows what the
unit now reports.

Exit status:
  0  done
  1  a unit did not answer (or no unit answered the discovery)
  2  usage error: one line says what and why; nothing is sent
  3  a unit refused (an acknowledgement with argument 0), or does not show the change
  4  UDP port 1202 is held by another program (the window is probably open)
  5  the control server (--server, or the one holding UDP 1202) cannot be reached
  130  sequence stopped by Ctrl+C before its last step
With several units, each is tried and the first failure's status is the exit status.

--json: one JSON document on stdout (one object per line for watch). Fields:
  discover, set-address: {"command", "units": [{"mac", "address", "mask", "gateway",
      "idCode", "name", "version"}]}
  status, switch, delays, power-up: {"command", "units": [{"address", "unitId",
      "cascadeIds": [..], "channels": [{"channel", "name", "on", "delay", "powerUp"}]}]}
  names: {"command", "units": [{"address", "names": [eight texts]}]}
  sequence: {"command", "direction", "completed", "steps": [{"address", "channel", "on",
      "skipped", "waited"}], "stoppedAfter": {"address", "channel"} or null}
  watch: per change {"address", "unitId", "cascadeIds", "channels", "elapsed"}, and
      {"address", "answering": false, "elapsed"} when the unit falls silent
  A unit that failed is {"address", "error"} in "units". On failure the document also holds
  "error": {"exit", "message"}; stderr then has the message as text and, on the next line,
  {"error": {"exit", "message"}}.
Names whose bytes are not UTF-8 are read as Latin-1, as the window shows them.)";

Failure UsageOf(const std::string& what) {
    return Failure{ExitStatus::Usage, what + " (see --help)"};
}

// The first word that is neither an option nor the value of one: the command as typed.
std::string CommandWord(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--retries" || word == "--timeout" || word == "--server" ||
            word == "--token-file") {
            ++i;
        } else if (!word.starts_with("-")) {
            return std::string(word);
        }
    }
    return {};
}

// Scans the raw words, so that the answer is there even when the parse throws. A "--" ends the
// options, so a "--json" after it is an ordinary word.
bool WantsJson(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) return true;
        if (std::strcmp(argv[i], "--") == 0) return false;
    }
    return false;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv,
                             const std::vector<std::unique_ptr<CliCommand>>& commands) {
    CommandLine result;
    result.json = WantsJson(argc, argv);
    bool json = false;
    double waitSeconds = 0.3;
    int retries = result.policy.tries - 1;

    CLI::App app{kDescription, "quarventa-cli"};
    app.footer(kFooter);
    app.fallthrough();
    app.require_subcommand(1);
    // Before the commands are declared: each takes the program's formatter as it is made.
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("--version", kVersion, "The version and the licence");
    app.add_flag("--json", json, "One JSON document on stdout (fields below)")
        ->group(kCommonOptions);
    app.add_option("--retries", retries, "How many times a request goes out again (default 2)")
        ->check(CLI::Range(0, 20))
        ->type_name("N")
        ->group(kCommonOptions);
    app.add_option("--timeout", waitSeconds,
                   "Seconds to wait for each reply before sending again (default 0.3); "
                   "after discover: how long it listens")
        ->check(CLI::Range(0.01, kLongestWaitSeconds))
        ->type_name("S")
        ->group(kCommonOptions);
    std::string server;
    app.add_option("--server", server,
                   "Go through the control server at URL (http://HOST:PORT) instead of the "
                   "units' port")
        ->envname("QUARVENTA_SERVER")
        ->type_name("URL")
        ->group(kCommonOptions);
    app.add_option("--token-file", result.tokenFile,
                   "A file (yours, mode 600) holding the control server's token")
        ->envname("QUARVENTA_TOKEN_FILE")
        ->type_name("FILE")
        ->group(kCommonOptions);
    std::vector<std::pair<CLI::App*, CliCommand*>> declared;
    for (const auto& command : commands) {
        CLI::App* subcommand = command->Declare(app);
        subcommand->group(kCommands);
        declared.emplace_back(subcommand, command.get());
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The help of the command named (the program's help() hands on to it, with the
        // program's name before the command's), or of the program.
        result.help = app.help();
        return result;
    } catch (const CLI::CallForVersion& version) {
        result.help = version.what();
        return result;
    } catch (const CLI::CallForAllHelp&) {
        result.help = app.help("", CLI::AppFormatMode::All);
        return result;
    } catch (const CLI::ParseError& error) {
        std::string what = error.what();
        const std::string word = CommandWord(argc, argv);
        if (app.get_subcommands().empty() && !word.empty()) {
            what = "unknown command '" + word + "'";
        } else if (word.empty() && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
            what = "a COMMAND is missing";  // the one thing the program requires
        }
        result.failure = UsageOf(what);
        return result;
    }
    const CLI::App* chosen = app.get_subcommands().front();
    for (const auto& [subcommand, command] : declared) {
        if (subcommand == chosen) result.command = command;
    }
    result.policy.tries = retries + 1;
    result.policy.wait = std::chrono::milliseconds(static_cast<int>(waitSeconds * 1000 + 0.5));
    result.json = json;
    if (!server.empty()) result.server = server;
    return result;
}

}  // namespace quarventa::cli
