// quarventa-unit-sim: plays power units on UDP 1202 so the controller can run without hardware.

#include <fcntl.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "LocalAddresses.h"
#include "MessageText.h"
#include "SimCommands.h"
#include "SimLoop.h"
#include "SimSocket.h"
#include "TrafficLog.h"
#include "UnitConfig.h"
#include "protocol/Ipv4Address.h"

using namespace quarventa::unitsim;

namespace {

constexpr int kExitFailure = 1;
// Used for a bad command line, a config that cannot be read or parsed, and a log that cannot be
// opened. kExitFailure is for what the host lacks: an address, a pipe or the UDP port.
constexpr int kExitConfigError = 2;

// A signal wakes the loop through this pipe, so a poll that began before it still returns.
int g_stopPipe[2] = {-1, -1};

// As a signal handler this may call only async-signal-safe functions, which write is. errno is put
// back because the interrupted code may be about to read it. If the pipe is full the write fails
// harmlessly, as the bytes already waiting will wake the loop.
void RequestStop(int) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(g_stopPipe[1], "x", 1);
    errno = saved;
}

const char* const kVersion =
    "quarventa-unit-sim " QUARVENTA_VERSION "\n" QUARVENTA_LICENSE_LINE "\n";

const char* const kUsage =
    R"(Usage: quarventa-unit-sim [--config FILE] [--log FILE] [--help] [--version]
Plays power units on UDP port 1202, each answering from its own address. Without --config,
one unit per non-loopback IPv4 address of the network namespace it runs in.
Run it only on a private network (tools/lab.sh): it answers broadcasts.
  --config FILE   the units to play (format below, up to 1 MiB); a config error exits
                  with code 2
  --log FILE      one JSON line per datagram received and sent, command and start-up
  --help          this text
  --version       the version and the licence
)";

struct Options {
    std::string configPath;
    std::string logPath;
    bool help = false;
    bool version = false;
};

[[noreturn]] void ExitWith(int code, const std::string& message) {
    std::fprintf(stderr, "quarventa-unit-sim: %s\n", message.c_str());
    std::exit(code);
}

// The word a bad command line went wrong at: the first one not taken, else the option whose
// value is missing or repeated.
std::string OffendingWord(const CLI::App& app, const CLI::ParseError& error, int argc,
                          char** argv) {
    const std::vector<std::string> rest = app.remaining();
    if (!rest.empty()) {
        return rest.front();
    }
    const std::string what = error.what();
    // Relies on the library's message starting with the option's name and a colon; the part before
    // the colon, such as "--config", is what the user sees.
    if (what.starts_with("--") && what.find(':') != std::string::npos) {
        return what.substr(0, what.find(':'));
    }
    // With nothing better to go on, names the last word typed, or gives the library's own text
    // when there were no arguments.
    return argc > 1 ? argv[argc - 1] : what;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    CLI::App app{"", "quarventa-unit-sim"};
    app.add_option("--config", options.configPath);
    app.add_option("--log", options.logPath);
    app.set_version_flag("--version", kVersion);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        options.help = true;
    } catch (const CLI::CallForVersion&) {
        options.version = true;
    } catch (const CLI::ParseError& error) {
        ExitWith(kExitConfigError, "bad argument '" +
                                       CutForMessage(OffendingWord(app, error, argc, argv)) +
                                       "' (see --help)");
    }
    return options;
}

std::vector<SimUnit> LoadUnits(const Options& options) {
    const std::vector<LocalAddress> local = ListLocalAddresses();
    if (options.configPath.empty()) {
        // Fatal only without a config: otherwise the empty list goes on to ParseConfig, as the
        // units there can name their own addresses.
        if (local.empty()) {
            ExitWith(kExitFailure, "no non-loopback IPv4 address here: no unit to play");
        }
        return DefaultUnits(local);
    }
    const ConfigFileText file = ReadConfigFile(options.configPath);
    if (!file.ok()) {
        ExitWith(kExitConfigError, file.error);
    }
    ConfigResult config = ParseConfig(file.text, local);
    if (!config.ok()) {
        ExitWith(kExitConfigError, "config " + options.configPath + ": " + config.error);
    }
    // A member of a local is not moved by a plain return, so without std::move the whole vector
    // would be copied.
    return std::move(config.units);
}

void InstallSignals() {
    // The pipe has to exist before the handlers that write to it are installed. O_NONBLOCK keeps a
    // handler from hanging on a full pipe.
    if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ExitWith(kExitFailure, "cannot make a pipe: " + std::string(std::strerror(errno)));
    }
    struct sigaction stop {};
    stop.sa_handler = RequestStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    // Writing to a closed pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
        std::printf("%s\n%s\n%s", kUsage, kConfigHelp, kCommandHelp);
        return 0;
    }
    if (options.version) {
        std::fputs(kVersion, stdout);
        return 0;
    }
    UnitSimulator simulator(LoadUnits(options));
    TrafficLog log;
    if (!options.logPath.empty() && !log.Open(options.logPath)) {
        ExitWith(kExitConfigError,
                 "cannot open log " + options.logPath + ": " + std::strerror(errno));
    }
    SimSocket socket;
    if (!socket.Open(quarventa::protocol::kUnitPort)) {
        ExitWith(kExitFailure, "cannot bind UDP port 1202: " + std::string(std::strerror(errno)));
    }
    InstallSignals();
    std::string addresses;
    for (const SimUnit& unit : simulator.Units()) {
        addresses += ' ';
        addresses += quarventa::protocol::Ipv4Address(unit.homeAddress).ToDotted();
    }
    std::fprintf(stderr, "quarventa-unit-sim: %zu units on%s\n", simulator.Units().size(),
                 addresses.c_str());
    log.Ready(simulator);
    SimLoop(simulator, socket, log, {.stop = g_stopPipe[0]}).Run();
    return 0;
}
