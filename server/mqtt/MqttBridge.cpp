#include "MqttBridge.h"

#include <cstdio>
#include <future>

#include "engine/UnitJson.h"
#include "engine/UnitRecord.h"

namespace quarventa::server::mqtt {

namespace {

using engine::EventKind;
using engine::Json;

uint64_t KeyOf(const MacAddress& mac) {
    uint64_t key = 0;
    for (const uint8_t byte : mac) key = key << 8 | byte;
    return key;
}

DiscoveredUnit Discovered(const protocol::UnitInfo& report, const protocol::ChannelNames& names) {
    const Json unit = engine::UnitJson(report);
    const Json texts = engine::NamesJson(protocol::Ipv4Address(report.ipAddress), names)["names"];
    DiscoveredUnit discovered;
    discovered.mac = report.mac;
    discovered.name = unit["name"].get<std::string>();
    discovered.version = unit["version"].get<std::string>();
    discovered.idCode = report.idCode;
    for (size_t i = 0; i < discovered.channelNames.size(); ++i) {
        discovered.channelNames[i] = texts[i].get<std::string>();
    }
    return discovered;
}

}  // namespace

MqttBridge::MqttBridge(EngineThread& engineThread, UnitApi& api, MqttTopics topics,
                       BrokerSettings broker)
    : m_engineThread(engineThread), m_api(api), m_topics(std::move(topics)) {
    MqttConnection::Handlers handlers;
    handlers.connected = [this](bool sessionPresent) {
        Say(std::string("connected to the broker") +
            (sessionPresent ? ", its session kept" : ", a new session"));
        m_engineThread.Post([this] { Reconnected(); });
    };
    handlers.lost = [this](const std::string& why) { Say(why); };
    handlers.command = [this](const std::string& topic, const std::string& payload,
                              std::chrono::steady_clock::time_point deadline) {
        m_engineThread.Post([this, topic, payload, deadline] { Carry(topic, payload, deadline); });
    };
    handlers.dropped = [this](const std::string& topic, CommandVerdict verdict) {
        Say(topic + ": " + VerdictText(verdict));
    };
    handlers.watched = [this](const std::string& topic, const std::string& payload,
                              const std::optional<std::string>& owner) {
        m_engineThread.Post([this, topic, payload, owner] { Watched(topic, payload, owner); });
    };
    handlers.after = [this](std::chrono::milliseconds delay, std::function<void()> task) {
        m_engineThread.Post([this, delay, task = std::move(task)]() mutable {
            m_engineThread.After(delay, std::move(task));
        });
    };
    std::vector<Subscription> subscriptions{
        {m_topics.ChannelSetFilter(), true},
        {m_topics.SequenceSetFilter(), true},
        {m_topics.AvailabilityFilter(), false},
        {m_topics.BridgeAvailabilityFilter(), false},
        {m_topics.Sync(), false},
    };
    m_connection = std::make_unique<MqttConnection>(
        std::move(broker), Announcement{m_topics.BridgeAvailability(), "offline", ""},
        std::move(subscriptions),
        [topics = m_topics](const std::string& topic) { return topics.InCommandFilters(topic); },
        std::move(handlers));
}

MqttBridge::~MqttBridge() = default;

bool MqttBridge::Start(std::string& problem) {
    m_startedAt = std::chrono::steady_clock::now();
    if (!m_connection->Start(problem)) return false;
    m_engineThread.Post([this] { NextRound(); });
    return true;
}

void MqttBridge::Stop() {
    // The units' topics are the engine thread's to read.
    auto promise = std::make_shared<std::promise<std::vector<Announcement>>>();
    auto words = promise->get_future();
    m_engineThread.Post([this, promise] {
        std::vector<Announcement> last;
        for (auto& [key, unit] : m_units) {
            if (unit.role == Role::Owner && unit.publishedOnline.value_or(false)) {
                last.push_back(
                    {m_topics.Availability(unit.report.mac), "offline", m_topics.ServerId()});
            }
        }
        last.push_back({m_topics.BridgeAvailability(), "offline", ""});
        promise->set_value(std::move(last));
    });
    std::vector<Announcement> last;
    if (words.wait_for(std::chrono::seconds(5)) == std::future_status::ready) last = words.get();
    m_connection->Stop(last);
}

void MqttBridge::Say(const std::string& line) const {
    // Topics come from whoever may publish: no control character of theirs reaches the log.
    std::string shown = line;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    std::fprintf(stderr, "serve: mqtt: %s\n", shown.c_str());
}

MqttBridge::Unit* MqttBridge::Find(protocol::Ipv4Address address) {
    const auto at = m_byAddress.find(address.Value());
    if (at == m_byAddress.end()) return nullptr;
    const auto unit = m_units.find(at->second);
    return unit == m_units.end() ? nullptr : &unit->second;
}

void MqttBridge::Saw(const engine::Event& event) {
    switch (event.kind) {
        case EventKind::UnitHeard:
        case EventKind::UnitMoved:
            Heard(event);
            return;
        case EventKind::UnitLost:
            Lost(event);
            return;
        case EventKind::UnitStale:
        case EventKind::ChannelsChanged:
        case EventKind::DelaysChanged:
        case EventKind::PowerUpChanged:
        case EventKind::JobProgress:
            return;
        case EventKind::StatusChanged:
        case EventKind::NamesChanged:
        case EventKind::UnitSilent:
        case EventKind::UnitAnswering:
            break;
    }
    Unit* unit = Find(event.address);
    if (!unit) return;
    if (event.kind == EventKind::UnitSilent || event.kind == EventKind::UnitAnswering) {
        unit->answering = event.kind == EventKind::UnitAnswering;
        PublishAvailability(*unit, unit->answering);
        // Names a silent unit did not give are asked for again once it answers.
        if (unit->answering && !unit->names) ReadNames(KeyOf(unit->report.mac));
        return;
    }
    if (event.status) unit->status = event.status;
    if (event.names && unit->names != event.names) {
        unit->names = event.names;
        unit->configsDue = true;
    }
    PublishUnit(*unit);
}

void MqttBridge::Heard(const engine::Event& event) {
    const MacKey key = KeyOf(event.unit.mac);
    auto [at, added] = m_units.try_emplace(key);
    Unit& unit = at->second;
    if (!added && unit.address != event.address) {
        // Moved: the engine's watch follows it.
        m_byAddress.erase(unit.address.Value());
    }
    const bool describedAnew = !added && !(unit.report.name == event.unit.name &&
                                           unit.report.version == event.unit.version &&
                                           unit.report.idCode == event.unit.idCode);
    unit.address = event.address;
    unit.report = event.unit;
    m_byAddress[event.address.Value()] = key;
    if (added) {
        m_engineThread.Engine().Watch(event.address);
        ReadNames(key);
        if (m_synced) Decide(unit);
    } else if (describedAnew) {
        unit.configsDue = true;
        PublishUnit(unit);
    }
}

void MqttBridge::Decide(Unit& unit) {
    const auto claim = m_claims.find(KeyOf(unit.report.mac));
    if (claim == m_claims.end() || claim->second.owner == m_topics.ServerId() ||
        !claim->second.online || m_serversGone.count(claim->second.owner) != 0) {
        TakeOver(unit);
    } else {
        HandOver(unit, claim->second.owner);
    }
}

void MqttBridge::TakeOver(Unit& unit) {
    const bool wasOwner = unit.role == Role::Owner;
    unit.role = Role::Owner;
    if (!wasOwner) {
        const auto claim = m_claims.find(KeyOf(unit.report.mac));
        if (claim != m_claims.end() && claim->second.owner != m_topics.ServerId()) {
            Say(MacTopicText(unit.report.mac) + ": taken over from " + claim->second.owner);
        }
    }
    // Whatever the topics hold now was another's, or from before: all of it again.
    unit.publishedChannels.reset();
    unit.publishedConfigs.reset();
    unit.publishedOnline.reset();
    PublishUnit(unit);
    if (!unit.answering) PublishAvailability(unit, false);
}

void MqttBridge::HandOver(Unit& unit, const std::string& owner) {
    if (unit.role == Role::Owner) {
        Say(MacTopicText(unit.report.mac) + ": now owned by " + owner +
            "; no longer published here");
    }
    unit.role = Role::Standby;
}

void MqttBridge::Lost(const engine::Event& event) {
    const auto at = m_byAddress.find(event.address.Value());
    if (at == m_byAddress.end()) return;
    const auto unit = m_units.find(at->second);
    if (unit != m_units.end()) {
        // Its last state stays retained; its entities go unavailable, which tells the other
        // servers that it is free.
        if (unit->second.role == Role::Owner) PublishAvailability(unit->second, false);
        m_engineThread.Engine().Unwatch(unit->second.address);
        m_units.erase(unit);
    }
    m_byAddress.erase(at);
}

void MqttBridge::ReadNames(MacKey key) {
    Unit& unit = m_units.at(key);
    if (unit.readingNames) return;
    unit.readingNames = true;
    // Connected first, as the window does before it reads anything.
    m_engineThread.Engine().Connect(unit.address, [this, key](const engine::RequestResult&) {
        const auto at = m_units.find(key);
        if (at == m_units.end()) return;
        m_engineThread.Engine().ReadNames(
            at->second.address,
            [this, key](const engine::RequestResult& result) { NamesRead(key, result); });
    });
}

void MqttBridge::NamesRead(MacKey key, const engine::RequestResult& result) {
    const auto at = m_units.find(key);
    if (at == m_units.end()) return;
    Unit& unit = at->second;
    unit.readingNames = false;
    unit.namesRead = std::chrono::steady_clock::now();
    if (result.names && unit.names != result.names) {
        unit.names = result.names;
        unit.configsDue = true;
        PublishUnit(unit);
    }
}

void MqttBridge::NextRound() {
    constexpr std::chrono::seconds kRound{5};
    m_engineThread.After(kRound, [this] {
        constexpr std::chrono::seconds kNamesReadAgain{60};
        // A few a round, so a thousand units do not all ask at once.
        constexpr int kPerRound = 8;
        const auto now = std::chrono::steady_clock::now();
        int asked = 0;
        for (auto& [key, unit] : m_units) {
            if (unit.republishDue && unit.role == Role::Owner) {
                unit.republishDue = false;
                unit.publishedChannels.reset();
                unit.publishedConfigs.reset();
                unit.publishedOnline.reset();
                PublishUnit(unit);
            }
            if (asked == kPerRound) continue;
            if (unit.role == Role::Owner && unit.answering && !unit.readingNames &&
                now - unit.namesRead >= kNamesReadAgain) {
                ReadNames(key);
                ++asked;
            }
        }
        NextRound();
    });
}

void MqttBridge::PublishUnit(Unit& unit) {
    if (!unit.status || unit.role != Role::Owner) return;
    PublishConfigs(unit);
    PublishState(unit);
    PublishChannels(unit);
    if (unit.answering) PublishAvailability(unit, true);
}

void MqttBridge::PublishState(Unit& unit) {
    const protocol::ChannelNames names = unit.names.value_or(protocol::ChannelNames::Defaults());
    const Json report = engine::UnitJson(unit.report);
    Json state;
    state["mac"] = report["mac"];
    state["name"] = report["name"];
    state["version"] = report["version"];
    const Json status = engine::StatusJson(unit.address, names, *unit.status);
    for (auto field = status.begin(); field != status.end(); ++field) {
        state[field.key()] = field.value();
    }
    state["owner"] = m_topics.ServerId();
    // The state and the channels change often and the broker keeps the last of each: QoS 0
    // takes them there without waiting on acknowledgements, and a connection lost with some
    // on the way is followed by everything again.
    Send(unit, m_topics.State(unit.report.mac), engine::Dump(state), 0);
}

void MqttBridge::PublishChannels(Unit& unit) {
    const protocol::UnitStatus& status = unit.status->status;
    for (int channel = 1; channel <= 8; ++channel) {
        const uint8_t bit = static_cast<uint8_t>(1u << (8 - channel));
        if (unit.publishedChannels && ((*unit.publishedChannels ^ status.channelBits) & bit) == 0) {
            continue;
        }
        Send(unit, m_topics.Channel(unit.report.mac, channel),
             OnOffText(status.IsChannelOn(channel)), 0);
    }
    if (m_connection->Connected()) unit.publishedChannels = status.channelBits;
}

void MqttBridge::PublishConfigs(Unit& unit) {
    if (unit.publishedConfigs && !unit.configsDue) return;
    const std::vector<RetainedMessage> configs = DiscoveryConfigs(
        m_topics, Discovered(unit.report, unit.names.value_or(protocol::ChannelNames::Defaults())));
    for (size_t i = 0; i < configs.size(); ++i) {
        if (unit.publishedConfigs && i < unit.publishedConfigs->size() &&
            (*unit.publishedConfigs)[i].payload == configs[i].payload) {
            continue;
        }
        Send(unit, configs[i].topic, configs[i].payload, 1);
    }
    if (m_connection->Connected()) {
        unit.publishedConfigs = configs;
        unit.configsDue = false;
    }
}

void MqttBridge::Send(Unit& unit, const std::string& topic, const std::string& payload, int qos) {
    if (!m_connection->Publish(topic, payload, true, m_topics.ServerId(), qos) &&
        m_connection->Connected()) {
        // Too much waits for the broker: all of it again in the next round.
        unit.republishDue = true;
    }
}

void MqttBridge::PublishAvailability(Unit& unit, bool online) {
    if (unit.publishedOnline == online || unit.role != Role::Owner) return;
    if (m_connection->Publish(m_topics.Availability(unit.report.mac), online ? "online" : "offline",
                              true, m_topics.ServerId())) {
        unit.publishedOnline = online;
    }
}

void MqttBridge::Reconnected() {
    m_connection->Publish(m_topics.BridgeAvailability(), "online", true);
    // The claims retained on the broker come before this, in the broker's order: once it is
    // back, this server knows what it may publish.
    m_synced = false;
    m_syncToken = std::to_string(++m_syncs) + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    m_connection->Publish(m_topics.Sync(), m_syncToken, false);
}

void MqttBridge::Synced() {
    m_synced = true;
    for (auto& [key, unit] : m_units) {
        Decide(unit);
    }
    std::deque<PendingCommand> pending;
    pending.swap(m_pending);
    for (const PendingCommand& command : pending) {
        Carry(command.topic, command.payload, command.deadline);
    }
}

void MqttBridge::Watched(const std::string& topic, const std::string& payload,
                         const std::optional<std::string>& owner) {
    if (topic == m_topics.Sync()) {
        if (payload == m_syncToken && !m_synced) Synced();
        return;
    }
    if (const auto server = m_topics.ParseBridgeAvailability(topic)) {
        if (*server == m_topics.ServerId()) return;
        if (payload != "offline") {
            m_serversGone.erase(*server);
            return;
        }
        m_serversGone.insert(*server);
        if (!m_synced) return;
        for (auto& [key, unit] : m_units) {
            const auto claim = m_claims.find(key);
            if (unit.role == Role::Standby && claim != m_claims.end() &&
                claim->second.owner == *server) {
                TakeOver(unit);
            }
        }
        return;
    }
    const auto mac = m_topics.ParseAvailability(topic);
    // A claim names its server; what holds no owner is no server's claim.
    if (!mac || !owner || ServerIdProblem(*owner)) return;
    const MacKey key = KeyOf(*mac);
    const bool online = payload == "online";
    m_claims[key] = Claim{*owner, online};
    const auto unit = m_units.find(key);
    if (unit == m_units.end() || !m_synced) return;
    if (*owner == m_topics.ServerId()) {
        // Our claim came back last: whoever claimed it just before us has handed it over.
        if (online && unit->second.role != Role::Owner) TakeOver(unit->second);
        return;
    }
    if (online && m_serversGone.count(*owner) == 0) {
        HandOver(unit->second, *owner);
    } else if (unit->second.role == Role::Standby) {
        TakeOver(unit->second);
    }
}

void MqttBridge::Carry(const std::string& topic, const std::string& payload,
                       std::chrono::steady_clock::time_point deadline) {
    if (std::chrono::steady_clock::now() > deadline) {
        Say(topic + ": expired before it could be carried out");
        return;
    }
    const auto command = m_topics.ParseCommand(topic);
    if (!command) {
        Say(topic + ": not a command topic (" + m_topics.Prefix() +
            "/<12 lowercase hex digits>/channel/<1-8>/set or .../sequence/set)");
        return;
    }
    const auto on = ParseOnOff(payload);
    if (!on) {
        Say(topic + ": the payload must be ON or OFF");
        return;
    }
    if (!m_synced) {
        constexpr size_t kMostPending = 256;
        if (m_pending.size() == kMostPending) {
            Say(m_pending.front().topic + ": dropped, too many commands wait for the broker");
            m_pending.pop_front();
        }
        m_pending.push_back({topic, payload, deadline});
        return;
    }
    const auto unit = m_units.find(KeyOf(command->mac));
    const auto claim = m_claims.find(KeyOf(command->mac));
    const bool ownedElsewhere =
        claim != m_claims.end() && claim->second.owner != m_topics.ServerId();
    const auto now = std::chrono::steady_clock::now();
    if (unit == m_units.end() && now - m_startedAt < kFirstHearing) {
        // Just started: the command the broker held may be for a unit not heard yet.
        m_engineThread.After(std::chrono::milliseconds(200),
                             [this, topic, payload, deadline] { Carry(topic, payload, deadline); });
        return;
    }
    if (unit == m_units.end() || unit->second.role != Role::Owner) {
        // Another server's unit is another server's to switch; only an unknown one is an error.
        if (!ownedElsewhere) {
            Say(topic + ": no unit with the MAC " + MacTopicText(command->mac) + " has been heard");
        }
        return;
    }
    ApiRequest request;
    request.path = "/api/v1/units/" + engine::MacText(command->mac);
    request.contentType = "application/json";
    Json body;
    if (command->kind == CommandTopic::Kind::Channel) {
        request.method = "PUT";
        request.path += "/channels/" + std::to_string(command->channel);
        body["on"] = *on;
    } else {
        request.method = "POST";
        request.path += "/sequence";
        body["direction"] = *on ? "on" : "off";
    }
    request.body = body.dump();
    m_api.Handle(request, [this, topic](ApiResponse response) {
        if (response.status >= 300) {
            const Json& error = response.body["error"];
            Say(topic + ": " +
                (error.contains("message") ? error["message"].get<std::string>()
                                           : "refused (" + std::to_string(response.status) + ")"));
        }
    });
}

}  // namespace quarventa::server::mqtt
