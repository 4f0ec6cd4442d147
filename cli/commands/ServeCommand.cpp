#include "ServeCommand.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <future>

#include "cli/Interruption.h"
#include "cli/LoopWake.h"
#include "cli/Output.h"
#include "protocol/UdpTransport.h"
#include "server/EngineThread.h"
#include "server/EventLog.h"
#include "server/JobJson.h"
#include "server/RequestGate.h"
#include "server/TokenFile.h"
#include "server/UnitApi.h"
#include "server/http/HttpServer.h"
#include "server/osc/OscServer.h"

namespace quarventa::cli {

namespace {

Failure Usage(std::string message) {
    return Failure{ExitStatus::Usage, std::move(message)};
}

void StopJobs(server::EngineThread& engineThread, server::UnitApi& api) {
    // Shared: should the wait below give up, a late end still has somewhere to go.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> allEnded = ended->get_future();
    engineThread.Post([&engineThread, &api, ended] {
        api.StopAllJobs([&engineThread, ended](const std::vector<engine::JobStatus>& jobs) {
            for (const engine::JobStatus& job : jobs) {
                std::fprintf(
                    stderr, "serve: job %llu on %s %s: %s\n",
                    static_cast<unsigned long long>(job.id), job.unit.ToDotted().c_str(),
                    server::JobStateName(job.state),
                    engine::Dump(server::JobJson(job, engineThread.Engine().Now())).c_str());
            }
            ended->set_value();
        });
    });
    // A step under way is one confirmed switch: its tries end it long before this.
    allEnded.wait_for(std::chrono::seconds(30));
}

}  // namespace

CLI::App* ServeCommand::Declare(CLI::App& program) {
    CLI::App* command = program.add_subcommand(
        "serve",
        "serve [--http ADDR:PORT] [--osc [ADDR:]PORT]: the control server, an HTTP/JSON API and "
        "event stream over the units, and OSC for show control, until SIGTERM or Ctrl+C");
    command->add_option("--http", m_http, "Where to listen (default 127.0.0.1:8080)")
        ->type_name("ADDR:PORT");
    command
        ->add_option("--http-host", m_hosts,
                     "A name clients reach the server by, besides its address (repeatable)")
        ->type_name("NAME");
    command
        ->add_option("--token-file", m_tokenFile,
                     "A file (yours, mode 600) holding the token every request must carry; "
                     "needed to listen beyond loopback")
        ->envname("QUARVENTA_TOKEN_FILE")
        ->type_name("FILE");
    command
        ->add_option("--osc", m_osc,
                     "Take OSC messages on this UDP port (on 127.0.0.1 unless an address is given)")
        ->type_name("[ADDR:]PORT");
    command
        ->add_option("--osc-allow", m_oscAllow,
                     "A network that may send OSC (repeatable); needed to listen beyond loopback, "
                     "and then the only senders heard")
        ->type_name("CIDR");
    return command;
}

std::optional<Failure> ServeCommand::CheckOsc() {
    if (m_osc.empty()) {
        if (!m_oscAllow.empty()) return Usage("--osc-allow is for --osc: give --osc [ADDR:]PORT");
        return std::nullopt;
    }
    m_oscAt = server::osc::ParseOscListen(m_osc);
    if (!m_oscAt) {
        return Usage("--osc " + m_osc +
                     " is not [ADDR:]PORT (a port, or an IPv4 address and a port: "
                     "9000, 0.0.0.0:9000)");
    }
    for (const std::string& text : m_oscAllow) {
        const auto network = server::osc::Ipv4Network::Parse(text);
        if (!network) {
            return Usage("--osc-allow " + text + " is not a network (ADDR/LEN, 10.0.0.0/24)");
        }
        m_oscNetworks.push_back(*network);
    }
    if ((m_oscAt->address.Value() >> 24) != 127 && m_oscNetworks.empty()) {
        return Usage("serve: OSC on " + m_oscAt->address.ToDotted() +
                     " reaches beyond this machine and switches mains power: give --osc-allow "
                     "CIDR for each network that may send");
    }
    return std::nullopt;
}

void ServeCommand::TakeTokenFile(const std::string& path) {
    if (m_tokenFile.empty()) m_tokenFile = path;
}

std::optional<Failure> ServeCommand::Check(const protocol::LocalInterfaces&) {
    if (auto failure = CheckOsc()) return failure;
    const size_t colon = m_http.rfind(':');
    const std::string address = colon == std::string::npos ? "" : m_http.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : m_http.substr(colon + 1);
    const auto parsed = protocol::Ipv4Address::FromDotted(address);
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (!parsed || error != std::errc() || end != port.data() + port.size() || number == 0 ||
        number > 65535) {
        return Usage("--http " + m_http +
                     " is not ADDR:PORT (an IPv4 address and a port, "
                     "127.0.0.1:8080)");
    }
    m_address = address;
    m_port = static_cast<uint16_t>(number);
    const bool loopback = (parsed->Value() >> 24) == 127;
    if (m_tokenFile.empty()) {
        if (!loopback) {
            return Usage("serve: listening on " + address +
                         " reaches beyond this machine and switches mains power: give "
                         "--token-file FILE");
        }
        return std::nullopt;
    }
    auto token = server::ReadTokenFile(m_tokenFile);
    if (const auto* refusal = std::get_if<server::TokenRefusal>(&token)) {
        return Usage("serve: " + refusal->message);
    }
    m_token = std::get<std::string>(token);
    return std::nullopt;
}

ExitStatus ServeCommand::Run(CommandContext&) {
    // Never reached: the server drives its engine itself.
    return ExitStatus::Usage;
}

std::optional<ExitStatus> ServeCommand::RunOwnEngine(const protocol::LocalInterfaces& interfaces,
                                                     const engine::RetryPolicy& policy,
                                                     Output& output, Interruption& interruption) {
    protocol::UdpTransport transport;
    // Every request waits on its unit's replies: none waits for the rest of a burst.
    transport.SetGatherDelay(std::chrono::milliseconds(0));
    server::EngineThread engineThread(transport, interfaces, policy);
    server::EventLog events;
    server::HttpCounts counts;
    server::UnitApi api(engineThread.Engine(), interfaces,
                        [&](std::chrono::milliseconds delay, std::function<void()> task) {
                            engineThread.After(delay, std::move(task));
                        });
    std::optional<server::osc::OscServer> osc;
    engineThread.Engine().SetEventHandler([&](const engine::Event& event) {
        events.Add(event);
        api.Saw(event);
        if (osc) osc->Saw(event);
    });
    server::http::HttpServer http(
        engineThread, api, events, counts,
        server::MakeGateRules(m_address, m_port, m_hosts, m_token, &interfaces));
    std::string problem;
    if (!http.Listen(m_address, m_port, problem)) {
        output.Error(Failure{ExitStatus::PortHeld, "serve: " + problem});
        return ExitStatus::PortHeld;
    }
    if (m_oscAt) {
        osc.emplace(engineThread, api, server::osc::OscAllowList(m_oscNetworks));
        if (!osc->Listen(m_oscAt->address, m_oscAt->port, problem)) {
            output.Error(Failure{ExitStatus::PortHeld, "serve: " + problem});
            return ExitStatus::PortHeld;
        }
        api.AddMetrics([&osc] { return osc->Metrics(); });
    }
    interruption.Arm();
    if (!engineThread.Start(protocol::kUnitPort)) {
        const int error = transport.BindError();
        output.Error(
            Failure{ExitStatus::PortHeld,
                    error == EADDRINUSE
                        ? "UDP port 1202 is held by another program (the window is "
                          "probably open); only one controller can run at a time"
                        : std::string("cannot open UDP port 1202: ") + std::strerror(error)});
        return ExitStatus::PortHeld;
    }
    http.Start();
    std::fprintf(stderr, "serve: listening on http://%s:%u/%s\n", m_address.c_str(),
                 static_cast<unsigned>(m_port), m_token.empty() ? "" : " (token required)");
    if (osc) {
        osc->Start();
        std::fprintf(stderr, "serve: OSC on udp %s:%u\n", m_oscAt->address.ToDotted().c_str(),
                     static_cast<unsigned>(m_oscAt->port));
    }
    // Nothing else wakes this thread: the engine and the front end run on threads of their own.
    cli::LoopWake idle;
    while (!interruption.Requested()) {
        idle.Wait(std::chrono::minutes(1), &interruption);
    }
    // The front end first, so no request reaches an engine that has stopped; then every job
    // ends between two steps, as a DELETE of it would.
    http.Stop();
    if (osc) osc->Stop();
    StopJobs(engineThread, api);
    engineThread.Stop();
    std::fprintf(stderr, "serve: stopped\n");
    return ExitStatus::Done;
}

}  // namespace quarventa::cli
