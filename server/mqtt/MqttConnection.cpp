#include "MqttConnection.h"

#include <MQTTReasonCodes.h>

#include <algorithm>
#include <thread>

namespace quarventa::server::mqtt {

namespace {

constexpr std::chrono::milliseconds kFirstRetry{1000};
constexpr std::chrono::milliseconds kLongestRetry{30000};
constexpr int kKeepAliveSeconds = 20;
constexpr int kMostBuffered = 100000;

std::string FailureText(const MQTTAsync_failureData5* data) {
    if (!data) return "no answer";
    std::string text = MQTTReasonCode_toString(data->reasonCode);
    if (data->message) text += std::string(": ") + data->message;
    return text;
}

}  // namespace

MqttConnection::MqttConnection(BrokerSettings settings, Announcement will,
                               std::vector<Subscription> subscriptions,
                               std::function<bool(const std::string&)> isCommand, Handlers handlers)
    : m_settings(std::move(settings)),
      m_will(std::move(will)),
      m_subscriptions(std::move(subscriptions)),
      m_isCommand(std::move(isCommand)),
      m_handlers(std::move(handlers)) {}

MqttConnection::~MqttConnection() {
    if (m_client) MQTTAsync_destroy(&m_client);
}

bool MqttConnection::Start(std::string& problem) {
    if (!MakeClient(problem)) return false;
    Connect();
    return true;
}

bool MqttConnection::MakeClient(std::string& problem) {
    const std::string uri = (m_settings.caFile.empty() ? "tcp://" : "ssl://") + m_settings.host +
                            ":" + std::to_string(m_settings.port);
    MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer5;
    if (!m_mqtt5.load()) create.MQTTVersion = MQTTVERSION_3_1_1;
    // Nothing is kept for a broker that is away: the state is republished on connecting.
    create.sendWhileDisconnected = 0;
    // What waits for the broker while connected: a burst of changes, or everything at once
    // after a reconnect, is far below this.
    create.maxBufferedMessages = kMostBuffered;
    const int made =
        MQTTAsync_createWithOptions(&m_client, uri.c_str(), m_settings.clientId.c_str(),
                                    MQTTCLIENT_PERSISTENCE_NONE, nullptr, &create);
    if (made != MQTTASYNC_SUCCESS) {
        problem =
            std::string("cannot make an MQTT client for ") + uri + ": " + MQTTAsync_strerror(made);
        m_client = nullptr;
        return false;
    }
    MQTTAsync_setCallbacks(m_client, this, &MqttConnection::OnLost, &MqttConnection::OnMessage,
                           nullptr);
    return true;
}

void MqttConnection::Connect() {
    if (m_stopping.load()) return;
    if (m_fallBack.exchange(false)) {
        // Off Paho's threads, as destroying a client must be.
        MQTTAsync_destroy(&m_client);
        m_mqtt5.store(false);
        std::string problem;
        if (!MakeClient(problem)) {
            RetryLater(problem);
            return;
        }
    }
    const bool mqtt5 = m_mqtt5.load();
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer5;
    if (!mqtt5) {
        const MQTTAsync_connectOptions three = MQTTAsync_connectOptions_initializer;
        options = three;
        options.MQTTVersion = MQTTVERSION_3_1_1;
        options.cleansession = 1;
    }
    options.keepAliveInterval = kKeepAliveSeconds;
    // The session outlives a lost connection, so a command sent meanwhile still comes.
    if (mqtt5) options.cleanstart = 0;
    options.automaticReconnect = 0;  // our own back-off, for the first connection too
    options.connectTimeout = 10;
    MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
    will.topicName = m_will.topic.c_str();
    will.message = m_will.payload.c_str();
    will.retained = 1;
    will.qos = 1;
    options.will = &will;
    if (!m_settings.user.empty()) options.username = m_settings.user.c_str();
    if (!m_settings.password.empty()) {
        options.binarypwd.data = m_settings.password.data();
        options.binarypwd.len = static_cast<int>(m_settings.password.size());
    }
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    if (!m_settings.caFile.empty()) {
        ssl.trustStore = m_settings.caFile.c_str();
        ssl.enableServerCertAuth = 1;
        ssl.verify = 1;  // the broker's name is checked against its certificate
        options.ssl = &ssl;
    }
    MQTTProperties properties = MQTTProperties_initializer;
    if (mqtt5) {
        MQTTProperty expiry{};
        expiry.identifier = MQTTPROPERTY_CODE_SESSION_EXPIRY_INTERVAL;
        expiry.value.integer4 = static_cast<unsigned>(m_settings.sessionExpiry.count());
        MQTTProperties_add(&properties, &expiry);
        options.connectProperties = &properties;
        options.onSuccess5 = &MqttConnection::OnConnected;
        options.onFailure5 = &MqttConnection::OnConnectFailed;
    } else {
        options.onSuccess = &MqttConnection::OnConnected3;
        options.onFailure = &MqttConnection::OnConnectFailed3;
    }
    options.context = this;
    const int started = MQTTAsync_connect(m_client, &options);
    MQTTProperties_free(&properties);
    if (started != MQTTASYNC_SUCCESS) {
        RetryLater(MQTTAsync_strerror(started));
    }
}

void MqttConnection::RetryLater(const std::string& why) {
    if (m_stopping.load()) return;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(m_mutex);
        m_backoff = m_backoff.count() == 0 ? kFirstRetry : std::min(m_backoff * 2, kLongestRetry);
        delay = m_backoff;
    }
    if (m_handlers.lost)
        m_handlers.lost(why + "; trying again in " + std::to_string(delay.count() / 1000) + " s");
    m_handlers.after(delay, [this] { Connect(); });
}

void MqttConnection::OnConnected(void* context, MQTTAsync_successData5* data) {
    static_cast<MqttConnection*>(context)->Connected(data && data->alt.connect.sessionPresent != 0);
}

void MqttConnection::OnConnected3(void* context, MQTTAsync_successData* data) {
    static_cast<MqttConnection*>(context)->Connected(data && data->alt.connect.sessionPresent != 0);
}

void MqttConnection::Connected(bool sessionPresent) {
    {
        std::lock_guard lock(m_mutex);
        m_backoff = std::chrono::milliseconds(0);
        m_sessionPresent = sessionPresent;
        m_filter.Connected(m_sessionPresent);
    }
    Subscribe();
}

void MqttConnection::OnConnectFailed(void* context, MQTTAsync_failureData5* data) {
    auto* self = static_cast<MqttConnection*>(context);
    // A 3.1.1 broker answers an MQTT 5 connect with its "unacceptable protocol version".
    if (data && (data->reasonCode == MQTTREASONCODE_UNSUPPORTED_PROTOCOL_VERSION ||
                 static_cast<int>(data->reasonCode) == 1 || data->code == 1)) {
        self->m_fallBack.store(true);
        self->RetryLater("the MQTT broker " + self->m_settings.host + ":" +
                         std::to_string(self->m_settings.port) +
                         " refuses MQTT 5: speaking 3.1.1, with a clean session and no owner "
                         "property");
        return;
    }
    self->RetryLater("cannot connect to the MQTT broker " + self->m_settings.host + ":" +
                     std::to_string(self->m_settings.port) + ": " + FailureText(data));
}

void MqttConnection::OnConnectFailed3(void* context, MQTTAsync_failureData* data) {
    auto* self = static_cast<MqttConnection*>(context);
    std::string why = data && data->message ? data->message : "no answer";
    if (data && data->code != 0) why += " (" + std::to_string(data->code) + ")";
    self->RetryLater("cannot connect to the MQTT broker " + self->m_settings.host + ":" +
                     std::to_string(self->m_settings.port) + " in MQTT 3.1.1: " + why);
}

void MqttConnection::Subscribe() {
    const bool mqtt5 = m_mqtt5.load();
    std::vector<char*> topics;
    std::vector<int> qos;
    std::vector<MQTTSubscribe_options> subscribeOptions;
    for (const Subscription& subscription : m_subscriptions) {
        topics.push_back(const_cast<char*>(subscription.filter.c_str()));
        qos.push_back(1);
        MQTTSubscribe_options one = MQTTSubscribe_options_initializer;
        if (subscription.commands) {
            // A retained command is a request someone left behind, not one made now.
            one.retainHandling = 2;
            one.noLocal = 1;
        }
        subscribeOptions.push_back(one);
    }
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    if (mqtt5) {
        options.onSuccess5 = &MqttConnection::OnSubscribed;
        options.onFailure5 = &MqttConnection::OnSubscribeFailed;
        options.subscribeOptionsCount = static_cast<int>(subscribeOptions.size());
        options.subscribeOptionsList = subscribeOptions.data();
    } else {
        // No subscribe options in 3.1.1: a retained command comes, marked, and is dropped.
        options.onSuccess = &MqttConnection::OnSubscribed3;
        options.onFailure = &MqttConnection::OnSubscribeFailed3;
    }
    options.context = this;
    const int started = MQTTAsync_subscribeMany(m_client, static_cast<int>(topics.size()),
                                                topics.data(), qos.data(), &options);
    if (started != MQTTASYNC_SUCCESS && m_handlers.lost) {
        m_handlers.lost(std::string("cannot subscribe to the command topics: ") +
                        MQTTAsync_strerror(started));
    }
}

void MqttConnection::OnSubscribed(void* context, MQTTAsync_successData5*) {
    static_cast<MqttConnection*>(context)->Subscribed();
}

void MqttConnection::OnSubscribed3(void* context, MQTTAsync_successData*) {
    static_cast<MqttConnection*>(context)->Subscribed();
}

void MqttConnection::Subscribed() {
    bool sessionPresent = false;
    {
        std::lock_guard lock(m_mutex);
        sessionPresent = m_sessionPresent;
    }
    m_connected.store(true);
    if (m_handlers.connected) m_handlers.connected(sessionPresent);
}

void MqttConnection::OnSubscribeFailed(void* context, MQTTAsync_failureData5* data) {
    auto* self = static_cast<MqttConnection*>(context);
    if (self->m_handlers.lost) {
        self->m_handlers.lost("the broker refused the command subscriptions: " + FailureText(data));
    }
}

void MqttConnection::OnSubscribeFailed3(void* context, MQTTAsync_failureData* data) {
    auto* self = static_cast<MqttConnection*>(context);
    if (self->m_handlers.lost) {
        self->m_handlers.lost(std::string("the broker refused the command subscriptions") +
                              (data && data->message ? std::string(": ") + data->message : ""));
    }
}

void MqttConnection::OnLost(void* context, char* cause) {
    auto* self = static_cast<MqttConnection*>(context);
    self->m_connected.store(false);
    self->RetryLater(std::string("lost the MQTT broker") +
                     (cause ? std::string(": ") + cause : ""));
}

int MqttConnection::OnMessage(void* context, char* topic, int topicLength,
                              MQTTAsync_message* message) {
    auto* self = static_cast<MqttConnection*>(context);
    const auto arrival = std::chrono::steady_clock::now();
    const std::string name =
        topicLength > 0 ? std::string(topic, static_cast<size_t>(topicLength)) : std::string(topic);
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<size_t>(std::max(message->payloadlen, 0)));
    if (!self->m_isCommand(name)) {
        std::optional<std::string> owner;
        const int count =
            MQTTProperties_propertyCount(&message->properties, MQTTPROPERTY_CODE_USER_PROPERTY);
        for (int i = 0; i < count; ++i) {
            const MQTTProperty* property = MQTTProperties_getPropertyAt(
                &message->properties, MQTTPROPERTY_CODE_USER_PROPERTY, i);
            const std::string key(property->value.data.data,
                                  static_cast<size_t>(property->value.data.len));
            if (key == kOwnerProperty) {
                owner = std::string(property->value.value.data,
                                    static_cast<size_t>(property->value.value.len));
            }
        }
        MQTTAsync_freeMessage(&message);
        MQTTAsync_free(topic);
        if (self->m_handlers.watched) self->m_handlers.watched(name, payload, owner);
        return 1;
    }
    ArrivedCommand arrived;
    arrived.packetId = message->msgid;
    arrived.qos = message->qos;
    arrived.duplicate = message->dup != 0;
    arrived.retained = message->retained != 0;
    // What the broker passes on is what is left of the publisher's expiry.
    if (MQTTProperties_hasProperty(&message->properties,
                                   MQTTPROPERTY_CODE_MESSAGE_EXPIRY_INTERVAL)) {
        arrived.expiresIn = std::chrono::seconds(MQTTProperties_getNumericValue(
            &message->properties, MQTTPROPERTY_CODE_MESSAGE_EXPIRY_INTERVAL));
    }
    CommandVerdict verdict;
    {
        std::lock_guard lock(self->m_mutex);
        verdict = self->m_filter.Judge(arrived);
    }
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topic);
    if (verdict == CommandVerdict::CarryOut) {
        self->m_handlers.command(name, payload, CommandDeadline(arrival, arrived.expiresIn));
    } else if (self->m_handlers.dropped) {
        self->m_handlers.dropped(name, verdict);
    }
    return 1;
}

bool MqttConnection::Publish(const std::string& topic, const std::string& payload, bool retained,
                             const std::string& owner, int qos) {
    if (!m_client || !m_connected.load()) return false;
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char*>(payload.data());
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = qos;
    message.retained = retained ? 1 : 0;
    if (!owner.empty() && m_mqtt5.load()) {
        MQTTProperty property{};
        property.identifier = MQTTPROPERTY_CODE_USER_PROPERTY;
        property.value.data.data = const_cast<char*>(kOwnerProperty);
        property.value.data.len = static_cast<int>(std::char_traits<char>::length(kOwnerProperty));
        property.value.value.data = const_cast<char*>(owner.data());
        property.value.value.len = static_cast<int>(owner.size());
        MQTTProperties_add(&message.properties, &property);
    }
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    const int sent = MQTTAsync_sendMessage(m_client, topic.c_str(), &message, &options);
    MQTTProperties_free(&message.properties);
    return sent == MQTTASYNC_SUCCESS;
}

void MqttConnection::Stop(const std::vector<Announcement>& lastWords) {
    if (!m_client) return;
    for (const Announcement& words : lastWords) {
        Publish(words.topic, words.payload, true, words.owner);
    }
    m_stopping.store(true);
    // A clean disconnect: the broker drops the will, so the last words say it instead. The
    // disconnect waits for what is in flight, up to its timeout.
    MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer5;
    if (!m_mqtt5.load()) {
        const MQTTAsync_disconnectOptions three = MQTTAsync_disconnectOptions_initializer;
        options = three;
    }
    options.timeout = 2000;
    if (MQTTAsync_isConnected(m_client)) {
        MQTTAsync_disconnect(m_client, &options);
        for (int waited = 0; waited < 250 && MQTTAsync_isConnected(m_client); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    m_connected.store(false);
}

}  // namespace quarventa::server::mqtt
