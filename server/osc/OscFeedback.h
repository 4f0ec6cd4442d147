#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "OscMessage.h"
#include "engine/EngineEvent.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::server::osc {

// The subscribers and what they are told: every unit's online state and channels as the
// engine's events show them, sent to each subscriber as it changes, and all of it to a client
// when it subscribes. A subscription lasts kLease after it was last renewed. On the engine's
// thread only; time is handed in.
class OscFeedback {
  public:
    using Time = std::chrono::steady_clock::time_point;
    using Send = std::function<void(protocol::Endpoint, const OscMessage&)>;
    static constexpr size_t kMaxSubscribers = 64;
    static constexpr std::chrono::seconds kLease{60};

    explicit OscFeedback(Send send);

    enum class Subscribed { Added, Renewed, Full };
    // Added or renewed, the client is sent the whole state; a client beyond kMaxSubscribers is
    // not added.
    Subscribed Subscribe(protocol::Endpoint client, Time now);
    // Drops the subscriptions whose lease has run out by now.
    void Expire(Time now);
    size_t Subscribers() const { return m_subscribers.size(); }

    // Every engine event, whether or not anyone listens, so a new subscriber is told the
    // state as it is.
    void Saw(const engine::Event& event);
    // The unit's channels are no longer followed: they are not told as they were last heard,
    // which may no longer be so, until a reply shows them again.
    void Forget(protocol::Ipv4Address unit);

  private:
    struct UnitState {
        bool online = false;
        std::optional<uint8_t> channelBits;  // once a status reply has been seen
    };

    void SetOnline(protocol::Ipv4Address unit, bool online);
    void SetChannels(protocol::Ipv4Address unit, uint8_t bits);
    void SendAll(const OscMessage& message);
    void SendState(protocol::Endpoint client) const;

    Send m_send;
    std::map<protocol::Endpoint, Time,
             bool (*)(const protocol::Endpoint&, const protocol::Endpoint&)>
        m_subscribers;
    std::map<protocol::Ipv4Address, UnitState> m_units;
};

}  // namespace quarventa::server::osc
