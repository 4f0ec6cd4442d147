#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "DiscoveryConfigs.h"
#include "MqttConnection.h"
#include "MqttTopics.h"
#include "engine/EngineEvent.h"
#include "engine/StatusReply.h"
#include "protocol/ChannelNames.h"
#include "protocol/UnitInfo.h"
#include "server/EngineThread.h"
#include "server/UnitApi.h"

namespace quarventa::server::mqtt {

// The MQTT front end: every unit heard is watched and published (its state, its channels, its
// availability and its Home Assistant discovery configs), and the set topics are carried out
// through the API as an HTTP request would be. It only translates: the engine's events in, the
// API's requests out, all on the engine's thread; the broker's client hands its commands over
// through the engine thread's queue.
class MqttBridge {
  public:
    MqttBridge(EngineThread& engineThread, UnitApi& api, MqttTopics topics, BrokerSettings broker);
    ~MqttBridge();
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // Begins connecting (and keeps trying, with back-off); false when the client cannot be made.
    bool Start(std::string& problem);
    // From the thread that started it, before the engine's thread stops: every unit and the
    // bridge itself offline, then a clean disconnect.
    void Stop();

    // On the engine's thread, for every event.
    void Saw(const engine::Event& event);

  private:
    struct Unit {
        protocol::Ipv4Address address;
        protocol::UnitInfo report;
        std::optional<protocol::ChannelNames> names;
        std::optional<engine::StatusReply> status;
        bool answering = true;
        bool readingNames = false;
        // What was last published, so only changes go out; none after a reconnect.
        std::optional<uint8_t> publishedChannels;
        std::optional<std::vector<RetainedMessage>> publishedConfigs;
        std::optional<bool> publishedOnline;
    };
    using MacKey = uint64_t;

    // On the engine's thread.
    void Heard(const engine::Event& event);
    void Lost(const engine::Event& event);
    Unit* Find(protocol::Ipv4Address address);
    void ReadNames(MacKey key);
    void PublishUnit(Unit& unit);
    void PublishState(const Unit& unit);
    void PublishChannels(Unit& unit);
    void PublishConfigs(Unit& unit);
    void PublishAvailability(Unit& unit, bool online);
    void Reconnected();
    void Carry(const std::string& topic, const std::string& payload,
               std::chrono::steady_clock::time_point deadline);
    void Say(const std::string& line) const;

    EngineThread& m_engineThread;
    UnitApi& m_api;
    const MqttTopics m_topics;
    std::unique_ptr<MqttConnection> m_connection;
    std::unordered_map<MacKey, Unit> m_units;
    std::unordered_map<uint32_t, MacKey> m_byAddress;
};

}  // namespace quarventa::server::mqtt
