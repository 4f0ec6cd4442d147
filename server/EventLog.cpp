#include "EventLog.h"

#include "JobJson.h"
#include "engine/UnitJson.h"

namespace quarventa::server {

namespace {

const char* KindName(engine::EventKind kind) {
    using engine::EventKind;
    switch (kind) {
        case EventKind::UnitHeard:
            return "unitHeard";
        case EventKind::UnitStale:
            return "unitStale";
        case EventKind::UnitLost:
            return "unitLost";
        case EventKind::UnitMoved:
            return "unitMoved";
        case EventKind::StatusChanged:
            return "statusChanged";
        case EventKind::ChannelsChanged:
            return "channelsChanged";
        case EventKind::DelaysChanged:
            return "delaysChanged";
        case EventKind::PowerUpChanged:
            return "powerUpChanged";
        case EventKind::NamesChanged:
            return "namesChanged";
        case EventKind::UnitSilent:
            return "unitSilent";
        case EventKind::UnitAnswering:
            return "unitAnswering";
        case EventKind::JobProgress:
            return "jobProgress";
    }
    return "event";
}

bool FromRegistry(engine::EventKind kind) {
    using engine::EventKind;
    return kind == EventKind::UnitHeard || kind == EventKind::UnitStale ||
           kind == EventKind::UnitLost || kind == EventKind::UnitMoved;
}

}  // namespace

LoggedEvent LogEvent(const engine::Event& event) {
    engine::Json data;
    data["sequence"] = event.sequence;
    data["kind"] = KindName(event.kind);
    data["address"] = event.address.ToDotted();
    if (event.kind == engine::EventKind::UnitMoved) {
        data["previous"] = event.previous.ToDotted();
    }
    if (FromRegistry(event.kind)) {
        data["unit"] = engine::UnitJson(event.unit);
    }
    if (event.status) {
        // The names are not in a status reply: a stream that wants them reads the unit.
        engine::Json status =
            engine::StatusJson(event.address, protocol::ChannelNames::Defaults(), *event.status);
        status.erase("address");
        for (auto& channel : status["channels"]) {
            channel.erase("name");
        }
        data["status"] = std::move(status);
    }
    if (event.job) {
        data["job"] = JobReportJson(*event.job);
    }
    if (event.names) {
        data["names"] = engine::NamesJson(event.address, *event.names)["names"];
    }
    LoggedEvent logged;
    logged.sequence = event.sequence;
    logged.kind = KindName(event.kind);
    logged.address = event.address;
    logged.previous = event.previous;
    logged.data = engine::Dump(data);
    return logged;
}

void EventLog::Add(const engine::Event& event) {
    LoggedEvent logged = LogEvent(event);
    std::lock_guard lock(m_mutex);
    m_lastSequence = logged.sequence;
    for (const auto& [id, listener] : m_listeners) {
        listener(logged);
    }
    m_events.push_back(std::move(logged));
    if (m_events.size() > kKept) {
        m_events.pop_front();
    }
}

bool EventLog::ReplayAndListen(std::optional<uint64_t> since, std::vector<LoggedEvent>& out,
                               Listener listener, ListenerId& id) {
    std::lock_guard lock(m_mutex);
    out.clear();
    const uint64_t after = since.value_or(m_lastSequence);
    bool complete = after <= m_lastSequence;
    if (complete && after < m_lastSequence) {
        // Kept: every event from the oldest on, so the one after `after` must be among them.
        complete = !m_events.empty() && m_events.front().sequence <= after + 1;
        if (complete) {
            for (const LoggedEvent& event : m_events) {
                if (event.sequence > after) out.push_back(event);
            }
        }
    }
    if (listener) {
        id = ++m_lastId;
        m_listeners.emplace(id, std::move(listener));
    }
    return complete;
}

void EventLog::StopListening(ListenerId id) {
    std::lock_guard lock(m_mutex);
    m_listeners.erase(id);
}

size_t EventLog::Listeners() const {
    std::lock_guard lock(m_mutex);
    return m_listeners.size();
}

uint64_t EventLog::LastSequence() const {
    std::lock_guard lock(m_mutex);
    return m_lastSequence;
}

}  // namespace quarventa::server
