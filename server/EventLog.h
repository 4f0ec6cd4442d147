#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/EngineEvent.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::server {

// An engine event as the event streams send it.
struct LoggedEvent {
    uint64_t sequence = 0;
    std::string kind;                // the stream's event name
    protocol::Ipv4Address address;   // the unit it is about
    protocol::Ipv4Address previous;  // for a move, where the unit was
    std::string data;                // one line of JSON
};

// The engine's last kKept events, for streams that come back with the last one they saw, and
// the streams listening now. Added to on the engine's thread; read from the front end's.
class EventLog {
  public:
    static constexpr size_t kKept = 1024;
    using Listener = std::function<void(const LoggedEvent&)>;
    using ListenerId = uint64_t;

    // On the engine's thread, for every event in order.
    void Add(const engine::Event& event);

    // Every event after `after`, in order, into `out`: false when some of them are no longer
    // kept (or `after` was never made), and then out holds nothing; none: nothing to replay.
    // listener is called for each event added from then on (on the engine's thread, so it must
    // only hand the event on), with nothing lost or repeated between the two.
    bool ReplayAndListen(std::optional<uint64_t> after, std::vector<LoggedEvent>& out,
                         Listener listener, ListenerId& id);
    void StopListening(ListenerId id);
    size_t Listeners() const;
    uint64_t LastSequence() const;

  private:
    mutable std::mutex m_mutex;
    std::deque<LoggedEvent> m_events;
    std::map<ListenerId, Listener> m_listeners;
    ListenerId m_lastId = 0;
    uint64_t m_lastSequence = 0;
};

LoggedEvent LogEvent(const engine::Event& event);

}  // namespace quarventa::server
