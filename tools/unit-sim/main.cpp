// quarventa-unit-sim: plays power units on UDP 1202 so the controller can run without hardware.

#include <poll.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "LineReader.h"
#include "LocalAddresses.h"
#include "MessageText.h"
#include "SimCommands.h"
#include "SimSocket.h"
#include "TrafficLog.h"
#include "UnitConfig.h"
#include "protocol/Ipv4Address.h"

using namespace quarventa::unitsim;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitConfigError = 2;
constexpr size_t kLongestCommand = 1 << 16;

volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int) {
    g_stopRequested = 1;
}

const char* const kUsage = R"(Usage: quarventa-unit-sim [--config FILE] [--log FILE] [--help]
Plays power units on UDP port 1202, each answering from its own address. Without --config,
one unit per non-loopback IPv4 address of the network namespace it runs in.
Run it only on a private network (tools/lab.sh): it answers broadcasts.
  --config FILE   the units to play (format below, up to 1 MiB); a config error exits
                  with code 2
  --log FILE      one JSON line per datagram received and sent, command and start-up
  --help          this text
)";

struct Options {
    std::string configPath;
    std::string logPath;
    bool help = false;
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
    if (what.starts_with("--") && what.find(':') != std::string::npos) {
        return what.substr(0, what.find(':'));
    }
    return argc > 1 ? argv[argc - 1] : what;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    CLI::App app{"", "quarventa-unit-sim"};
    app.add_option("--config", options.configPath);
    app.add_option("--log", options.logPath);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        options.help = true;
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
    return std::move(config.units);
}

class SimulatorLoop {
  public:
    SimulatorLoop(UnitSimulator& simulator, SimSocket& socket, TrafficLog& log)
        : m_simulator(simulator),
          m_socket(socket),
          m_log(log),
          m_input(
              kLongestCommand, [this](std::string_view line) { RunLine(line); },
              [this](std::string_view start) { RejectLine(start); }) {}

    void Run() {
        std::vector<uint8_t> buffer(65536);
        while (!g_stopRequested) {
            pollfd fds[2] = {{m_socket.Handle(), POLLIN, 0}, {m_stdinOpen ? 0 : -1, POLLIN, 0}};
            // While flooding, only look in between bursts: the units go on answering.
            if (poll(fds, 2, m_flood ? 0 : -1) < 0) {
                continue;  // a signal: the loop condition decides
            }
            if (fds[0].revents & POLLIN) {
                OnDatagram(buffer);
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                OnInput();
            }
            if (m_flood) {
                FloodBurst();
            }
        }
    }

  private:
    using Clock = std::chrono::steady_clock;

    struct ActiveFlood {
        FloodOrder order;
        uint64_t sequence = 0;
        FloodMix mix;
        Clock::time_point start;
        Clock::time_point end;
        uint64_t sent = 0;
        uint64_t failed = 0;
    };

    static constexpr int kFloodBurst = 64;

    void StartFlood(const FloodOrder& order) {
        EndFlood();
        const auto now = Clock::now();
        const auto length = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(order.seconds));
        std::vector<uint32_t> local;
        for (const LocalAddress& a : ListLocalAddresses()) local.push_back(a.address);
        m_flood.emplace(ActiveFlood{order, m_commands,
                                    FloodMix(m_simulator, order.target,
                                             static_cast<uint32_t>(m_commands), order.kind, local),
                                    now, now + length});
    }

    void FloodBurst() {
        ActiveFlood& flood = *m_flood;
        for (int i = 0; i < kFloodBurst; ++i) {
            const FloodDatagram& d = flood.mix.Next();
            // Not logged one by one: the log would outgrow the flood.
            const bool sent =
                m_socket.SendFrom(d.source, flood.order.to, d.bytes.data(), d.bytes.size()).empty();
            ++(sent ? flood.sent : flood.failed);
        }
        if (Clock::now() >= flood.end) {
            EndFlood();
        }
    }

    void EndFlood() {
        if (!m_flood) {
            return;
        }
        const ActiveFlood& flood = *m_flood;
        const double seconds = std::chrono::duration<double>(Clock::now() - flood.start).count();
        m_log.Flood(flood.sequence, flood.sent, flood.failed, seconds);
        std::printf("flood: %llu datagrams sent in %.3f s, %llu failed\n",
                    static_cast<unsigned long long>(flood.sent), seconds,
                    static_cast<unsigned long long>(flood.failed));
        std::fflush(stdout);
        m_flood.reset();
    }

    void OnDatagram(std::vector<uint8_t>& buffer) {
        Endpoint peer;
        uint32_t destination = 0;
        const ssize_t n = m_socket.Receive(buffer.data(), buffer.size(), peer, destination);
        if (n < 0) {
            return;
        }
        const Endpoint local{destination, m_socket.Port()};
        m_log.Datagram("in", local, peer, buffer.data(), static_cast<size_t>(n));
        m_lastPeer = peer;
        const Incoming incoming{{buffer.data(), static_cast<size_t>(n)}, destination, peer};
        for (const Outgoing& reply : m_simulator.Receive(incoming)) {
            Send({reply.source, m_socket.Port()}, reply.to, reply.frame.data(), reply.frame.size());
        }
    }

    std::string Send(Endpoint from, Endpoint to, const uint8_t* bytes, size_t length) {
        const std::string error = from.port == m_socket.Port()
                                      ? m_socket.SendFrom(from.address, to, bytes, length)
                                      : SendFromPort(from, to, bytes, length);
        m_log.Datagram("out", from, to, bytes, length, error);
        return error;
    }

    void OnInput() {
        char chunk[4096];
        const ssize_t n = read(0, chunk, sizeof chunk);
        if (n <= 0) {
            // Without a terminal or pipe the units go on playing.
            m_stdinOpen = false;
            return;
        }
        m_input.Feed({chunk, static_cast<size_t>(n)});
    }

    // Counted and logged like a command that failed, so the sequence numbers still match the
    // lines sent.
    void RejectLine(std::string_view start) {
        const std::string message = "a line longer than 64 KiB was discarded, unrun";
        std::fprintf(stderr, "%s\n", message.c_str());
        m_log.Command(++m_commands, CutForMessage(start), false, message);
    }

    void RunLine(std::string_view line) {
        CommandResult result = RunCommand(line, m_simulator, m_lastPeer);
        if (result.ok && result.send) {
            const RawSend& s = *result.send;
            const std::string error = Send(s.from, s.to, s.bytes.data(), s.bytes.size());
            if (!error.empty()) {
                result = {false, "send: " + error, std::nullopt, std::nullopt};
            }
        }
        if (!result.message.empty()) {
            std::fputs(result.message.c_str(), result.ok ? stdout : stderr);
            std::fputs(result.message.back() == '\n' ? "" : "\n", result.ok ? stdout : stderr);
            std::fflush(stdout);
        }
        m_log.Command(++m_commands, line, result.ok, result.message);
        if (result.ok && result.flood) {
            StartFlood(*result.flood);
        }
    }

    UnitSimulator& m_simulator;
    SimSocket& m_socket;
    TrafficLog& m_log;
    Endpoint m_lastPeer;
    LineReader m_input;
    uint64_t m_commands = 0;
    bool m_stdinOpen = true;
    std::optional<ActiveFlood> m_flood;
};

void InstallSignals() {
    struct sigaction stop {};
    stop.sa_handler = RequestStop;  // no SA_RESTART: poll returns at once
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
        std::printf("%s\n%s\n%s", kUsage, kConfigHelp, kCommandHelp);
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
    SimulatorLoop(simulator, socket, log).Run();
    return 0;
}
