#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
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
// API's requests out, all on the engine's thread; the broker's client hands what it hears over
// through the engine thread's queue.
//
// Many servers, one per network segment, may share a broker. A unit's topics then belong to
// one of them at a time, the one whose claim (its availability, with this server's id as its
// owner property) the broker took last: every server sees the claims in the broker's one order,
// so all agree on it. A server publishes for a unit and carries out its commands only while it
// owns it. It claims a unit it hears when no other server does, or when the owner has said it
// lost the unit (its registry let it go after the ageing time) or has itself gone (its
// bridge's availability, its will). An owner that sees another's claim stops, and never clears
// what is now another's.
class MqttBridge {
  public:
    MqttBridge(EngineThread& engineThread, UnitApi& api, MqttTopics topics, BrokerSettings broker);
    ~MqttBridge();
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // Begins connecting (and keeps trying, with back-off); false when the client cannot be made.
    bool Start(std::string& problem);
    // From the thread that started it, before the engine's thread stops: every unit it owns
    // and the bridge itself offline, then a clean disconnect.
    void Stop();

    // On the engine's thread, for every event.
    void Saw(const engine::Event& event);

  private:
    enum class Role : uint8_t {
        Undecided,  // heard before this server knew the claims the broker holds
        Owner,
        Standby,  // another server owns it
    };
    struct Unit {
        protocol::Ipv4Address address;
        protocol::UnitInfo report;
        std::optional<protocol::ChannelNames> names;
        std::optional<engine::StatusReply> status;
        Role role = Role::Undecided;
        bool answering = true;
        bool readingNames = false;
        std::chrono::steady_clock::time_point namesRead{};
        // What was last published, so only changes go out; none after a reconnect.
        std::optional<uint8_t> publishedChannels;
        std::optional<std::vector<RetainedMessage>> publishedConfigs;
        // The names or the unit's own description changed since the configs went out.
        bool configsDue = true;
        // A publication of it was refused while connected.
        bool republishDue = false;
        std::optional<bool> publishedOnline;
    };
    // The last claim on a unit's availability topic, in the broker's order.
    struct Claim {
        std::string owner;
        bool online = false;
    };
    struct PendingCommand {
        std::string topic;
        std::string payload;
        std::chrono::steady_clock::time_point deadline;
    };
    using MacKey = uint64_t;

    // On the engine's thread.
    void Heard(const engine::Event& event);
    void Lost(const engine::Event& event);
    Unit* Find(protocol::Ipv4Address address);
    void ReadNames(MacKey key);
    void NamesRead(MacKey key, const engine::RequestResult& result);
    // Every few seconds: what the broker refused, again, and the names of a few units read
    // again, so that a rename made by another controller shows within a minute or so.
    void NextRound();
    // Owner or standby, by the claims known.
    void Decide(Unit& unit);
    void TakeOver(Unit& unit);
    void HandOver(Unit& unit, const std::string& owner);
    void PublishUnit(Unit& unit);
    void PublishState(Unit& unit);
    // Retained, with this server as the owner.
    void Send(Unit& unit, const std::string& topic, const std::string& payload, int qos);
    void PublishChannels(Unit& unit);
    void PublishConfigs(Unit& unit);
    void PublishAvailability(Unit& unit, bool online);
    void Reconnected();
    void Synced();
    void Watched(const std::string& topic, const std::string& payload,
                 const std::optional<std::string>& owner);
    void Carry(const std::string& topic, const std::string& payload,
               std::chrono::steady_clock::time_point deadline);
    void Say(const std::string& line) const;

    EngineThread& m_engineThread;
    UnitApi& m_api;
    const MqttTopics m_topics;
    std::unique_ptr<MqttConnection> m_connection;
    std::unordered_map<MacKey, Unit> m_units;
    std::unordered_map<uint32_t, MacKey> m_byAddress;
    std::unordered_map<MacKey, Claim> m_claims;
    std::set<std::string> m_serversGone;
    // Until the broker has handed over what it holds retained, nothing is claimed and the
    // commands wait.
    bool m_synced = false;
    std::string m_syncToken;
    uint64_t m_syncs = 0;
    std::deque<PendingCommand> m_pending;
    // Long enough for every unit to answer the first discoveries.
    static constexpr std::chrono::seconds kFirstHearing{3};
    std::chrono::steady_clock::time_point m_startedAt;
};

}  // namespace quarventa::server::mqtt
