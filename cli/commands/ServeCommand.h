#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "protocol/Ipv4Address.h"
#include "server/osc/OscAllowList.h"

namespace quarventa::cli {

// serve [--http ADDR:PORT] [--http-host NAME]... [--token-file FILE] [--osc [ADDR:]PORT
// [--osc-allow CIDR]...] [--mqtt HOST:PORT ...]: the control server, on loopback unless a token
// (HTTP) or an allow-list (OSC) guards it, and its units on an MQTT broker, until SIGTERM or
// Ctrl+C.
class ServeCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    void TakeTokenFile(const std::string& path) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;
    std::optional<ExitStatus> RunOwnEngine(const protocol::LocalInterfaces& interfaces,
                                           const engine::RetryPolicy& policy, Output& output,
                                           Interruption& interruption) override;

  private:
    std::optional<Failure> CheckOsc();

    std::string m_http = "127.0.0.1:8080";
    std::vector<std::string> m_hosts;
    std::string m_tokenFile;
    std::string m_address;
    uint16_t m_port = 0;
    std::string m_token;
    std::string m_osc;
    std::vector<std::string> m_oscAllow;
    std::optional<protocol::Endpoint> m_oscAt;
    std::vector<server::osc::Ipv4Network> m_oscNetworks;

    // MQTT, when --mqtt is given.
    std::optional<Failure> CheckMqtt();
    std::string m_mqtt;
    std::string m_mqttUser;
    std::string m_mqttPasswordFile;
    std::string m_mqttCa;
    std::string m_mqttPrefix = "quarventa/";
    std::string m_serverId;
    std::string m_mqttHost;
    uint16_t m_mqttPort = 0;
    std::string m_mqttPassword;
};

}  // namespace quarventa::cli
