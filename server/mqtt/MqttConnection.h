#pragma once

#include <MQTTAsync.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CommandFilter.h"

namespace quarventa::server::mqtt {

struct BrokerSettings {
    std::string host;
    uint16_t port = 1883;
    std::string user;
    std::string password;  // empty: none
    std::string caFile;    // empty: no TLS
    std::string clientId;
    // How long the broker keeps the session (its subscriptions and the commands for it) once
    // this client has gone.
    std::chrono::seconds sessionExpiry{60};
};

// A message the connection publishes as its last will, or on connecting.
struct Announcement {
    std::string topic;
    std::string payload;
    std::string owner;  // the owner property, when not empty
};

// A topic filter the connection subscribes to. Commands are judged by the CommandFilter and are
// never handed over retained; what is only watched (the other servers' claims) comes with what
// the broker holds retained, our own publications included.
struct Subscription {
    std::string filter;
    bool commands = false;
};

// The MQTT 5 user property that names the server a unit's topics belong to.
inline constexpr const char* kOwnerProperty = "owner";

// The connection to the broker over Eclipse Paho's asynchronous client, at MQTT 5: a session
// the broker keeps for sessionExpiry after the client leaves, the last will, the command
// subscriptions, and reconnection with back-off from 1 s to 30 s whenever the broker cannot be
// reached or goes away. A broker that refuses MQTT 5 is spoken to in 3.1.1, with a clean
// session (3.1.1 has no session expiry, and a command must not wait for the server without
// end) and no properties. Paho runs a thread of its own; the handlers are called on it and must
// only hand work on. Publish and the tasks handed to `after` run on one thread, Stop on the
// one that started it.
class MqttConnection {
  public:
    struct Handlers {
        // Connected, with whether the broker kept this client's session; after the
        // subscriptions are in place.
        std::function<void(bool sessionPresent)> connected;
        std::function<void(const std::string& why)> lost;
        // A command the filter let through, with when it is too old to carry out.
        std::function<void(const std::string& topic, const std::string& payload,
                           std::chrono::steady_clock::time_point deadline)>
            command;
        // One that it did not, and why.
        std::function<void(const std::string& topic, CommandVerdict verdict)> dropped;
        // A message on a watched topic, with its owner property when it has one.
        std::function<void(const std::string& topic, const std::string& payload,
                           const std::optional<std::string>& owner)>
            watched;
        // Runs the task once the delay has passed, on any thread but Paho's.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
    };

    // isCommand: whether a topic that arrived is one of the command subscriptions'.
    MqttConnection(BrokerSettings settings, Announcement will,
                   std::vector<Subscription> subscriptions,
                   std::function<bool(const std::string&)> isCommand, Handlers handlers);
    ~MqttConnection();
    MqttConnection(const MqttConnection&) = delete;
    MqttConnection& operator=(const MqttConnection&) = delete;

    // Makes the client and begins connecting; false (and why) when the settings are unusable.
    bool Start(std::string& problem);
    // Publishes the last words (the bridge's own offline, say) and disconnects, waiting a
    // little for them to go out.
    void Stop(const std::vector<Announcement>& lastWords);

    // With the owner property when one is given; false while not connected (the bridge
    // republishes everything on connecting) or when too much waits for the broker.
    bool Publish(const std::string& topic, const std::string& payload, bool retained,
                 const std::string& owner = "", int qos = 1);
    bool Connected() const { return m_connected.load(); }
    // MQTT 5 unless the broker refused it; the owner property needs MQTT 5.
    bool SpeaksMqtt5() const { return m_mqtt5.load(); }

  private:
    static void OnConnected(void* context, MQTTAsync_successData5* data);
    static void OnConnectFailed(void* context, MQTTAsync_failureData5* data);
    static void OnSubscribed(void* context, MQTTAsync_successData5* data);
    static void OnSubscribeFailed(void* context, MQTTAsync_failureData5* data);
    // The same at 3.1.1.
    static void OnConnected3(void* context, MQTTAsync_successData* data);
    static void OnConnectFailed3(void* context, MQTTAsync_failureData* data);
    static void OnSubscribed3(void* context, MQTTAsync_successData* data);
    static void OnSubscribeFailed3(void* context, MQTTAsync_failureData* data);
    static void OnLost(void* context, char* cause);
    static int OnMessage(void* context, char* topic, int topicLength, MQTTAsync_message* message);

    bool MakeClient(std::string& problem);
    void Connect();
    void RetryLater(const std::string& why);
    void Subscribe();
    void Connected(bool sessionPresent);
    void Subscribed();

    const BrokerSettings m_settings;
    const Announcement m_will;
    const std::vector<Subscription> m_subscriptions;
    const std::function<bool(const std::string&)> m_isCommand;
    const Handlers m_handlers;
    MQTTAsync m_client = nullptr;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_mqtt5{true};
    // The broker refused MQTT 5: the next try makes a 3.1.1 client.
    std::atomic<bool> m_fallBack{false};
    std::mutex m_mutex;  // m_backoff, m_sessionPresent, m_filter
    std::chrono::milliseconds m_backoff{0};
    bool m_sessionPresent = false;
    CommandFilter m_filter;
};

}  // namespace quarventa::server::mqtt
