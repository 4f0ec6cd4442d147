#include "ServeCommand.h"

#include <unistd.h>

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
#include "server/mqtt/MqttBridge.h"
#include "server/mqtt/MqttTopics.h"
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
        "serve [--http ADDR:PORT] [--osc [ADDR:]PORT] [--mqtt HOST:PORT]: the control server, "
        "an HTTP/JSON API and event stream over the units, OSC for show control, and with --mqtt "
        "the units on an MQTT broker, until SIGTERM or Ctrl+C");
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
    command
        ->add_option("--mqtt", m_mqtt,
                     "An MQTT broker to publish the units on and take commands from")
        ->type_name("HOST:PORT");
    command->add_option("--mqtt-user", m_mqttUser, "The user to log in to the broker as")
        ->type_name("NAME");
    command
        ->add_option("--mqtt-password-file", m_mqttPasswordFile,
                     "A file (yours, mode 600) holding the broker password")
        ->type_name("FILE");
    command
        ->add_option("--mqtt-ca", m_mqttCa,
                     "Speak TLS to the broker, trusting the CA certificates in FILE (PEM)")
        ->type_name("FILE");
    command->add_option("--mqtt-prefix", m_mqttPrefix, "The topics' prefix (default quarventa/)")
        ->type_name("PREFIX");
    command
        ->add_option("--server-id", m_serverId,
                     "This server's name among those on one broker (default the host name)")
        ->type_name("ID");
    return command;
}

std::optional<Failure> ServeCommand::CheckMqtt() {
    if (m_mqtt.empty()) {
        if (!m_mqttUser.empty() || !m_mqttPasswordFile.empty() || !m_mqttCa.empty()) {
            return Usage("serve: --mqtt-user, --mqtt-password-file and --mqtt-ca go with --mqtt");
        }
        return std::nullopt;
    }
    const size_t colon = m_mqtt.rfind(':');
    const std::string host = colon == std::string::npos ? "" : m_mqtt.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : m_mqtt.substr(colon + 1);
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    const bool hostText = !host.empty() && host.size() <= 253 &&
                          host.find_first_not_of(
                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                              std::string::npos;
    if (!hostText || error != std::errc() || end != port.data() + port.size() || number == 0 ||
        number > 65535) {
        return Usage("--mqtt " + m_mqtt +
                     " is not HOST:PORT (a host name or IPv4 address and a "
                     "port, 127.0.0.1:1883)");
    }
    m_mqttHost = host;
    m_mqttPort = static_cast<uint16_t>(number);
    if (auto problem = server::mqtt::PrefixProblem(m_mqttPrefix)) {
        return Usage("serve: " + *problem);
    }
    if (m_serverId.empty()) {
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) == 0) m_serverId = name;
    }
    if (auto problem = server::mqtt::ServerIdProblem(m_serverId)) {
        return Usage("serve: " + *problem + ": give --server-id ID");
    }
    if (!m_mqttPasswordFile.empty()) {
        if (m_mqttUser.empty()) return Usage("serve: --mqtt-password-file goes with --mqtt-user");
        auto password = server::ReadSecretFile(
            m_mqttPasswordFile, server::SecretRules{"the MQTT password file", 1, true});
        if (const auto* refusal = std::get_if<server::TokenRefusal>(&password)) {
            return Usage("serve: " + refusal->message);
        }
        m_mqttPassword = std::get<std::string>(password);
    }
    if (!m_mqttCa.empty() && access(m_mqttCa.c_str(), R_OK) != 0) {
        return Usage("serve: cannot read the CA file " + m_mqttCa + ": " + std::strerror(errno));
    }
    return std::nullopt;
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
    if (auto failure = CheckMqtt()) return failure;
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
    std::unique_ptr<server::mqtt::MqttBridge> mqtt;
    if (!m_mqtt.empty()) {
        server::mqtt::BrokerSettings broker;
        broker.host = m_mqttHost;
        broker.port = m_mqttPort;
        broker.user = m_mqttUser;
        broker.password = m_mqttPassword;
        broker.caFile = m_mqttCa;
        // Its own, and the same on every start, so the broker's session is found again.
        broker.clientId = "quarventa-" + m_serverId;
        mqtt = std::make_unique<server::mqtt::MqttBridge>(
            engineThread, api, server::mqtt::MqttTopics(m_mqttPrefix, m_serverId),
            std::move(broker));
    }
    std::optional<server::osc::OscServer> osc;
    engineThread.Engine().SetEventHandler([&](const engine::Event& event) {
        events.Add(event);
        api.Saw(event);
        if (osc) osc->Saw(event);
        if (mqtt) mqtt->Saw(event);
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
    if (mqtt) {
        // Connecting goes on in the background; what it hears waits for the engine's thread.
        std::string mqttProblem;
        if (!mqtt->Start(mqttProblem)) {
            output.Error(Failure{ExitStatus::Usage, "serve: mqtt: " + mqttProblem});
            return ExitStatus::Usage;
        }
        const bool beyond = m_mqttHost != "localhost" && !m_mqttHost.starts_with("127.");
        std::fprintf(stderr, "serve: mqtt: broker %s:%u as %s%s\n", m_mqttHost.c_str(),
                     static_cast<unsigned>(m_mqttPort), m_serverId.c_str(),
                     m_mqttCa.empty() && beyond
                         ? " (without TLS: the password and the commands cross the network in "
                           "the clear; give --mqtt-ca)"
                         : "");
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
    if (mqtt) mqtt->Stop();
    StopJobs(engineThread, api);
    engineThread.Stop();
    std::fprintf(stderr, "serve: stopped\n");
    return ExitStatus::Done;
}

}  // namespace quarventa::cli
