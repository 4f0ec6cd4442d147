#pragma once

#include <chrono>
#include <optional>

#include "Clock.h"
#include "Engine.h"
#include "EngineHooks.h"
#include "protocol/ChannelNames.h"
#include "protocol/FrameHandler.h"
#include "protocol/Ipv4Address.h"
#include "protocol/OutputSettings.h"

namespace quarventa::engine {

// What the linked unit says, as it comes.
class LinkListener {
  public:
    virtual ~LinkListener() = default;
    // Its answer to a Connect: accepted, or refused.
    virtual void OnConnectAnswered(protocol::Ipv4Address unit, bool accepted) = 0;
    // No answer came within kConnectWait of the last Connect sent.
    virtual void OnConnectUnanswered() {}
    // As it came: a unit answers every poll, mostly with what it said the time before, so the
    // listener compares before it decodes (StatusReply::Decode).
    virtual void OnStatus(protocol::StatusPayload payload) = 0;
    virtual void OnNames(protocol::NamesPayload names) = 0;
    // Its answer to a write of delays or power-up outputs.
    virtual void OnWriteAnswered(bool accepted) = 0;
};

// A front end's link with one unit at a cadence of its own (the window's: one Connect per
// press, a status poll on every sixth tick, each change sent once): every frame goes out once
// and at once, and every reply from the unit's address reaches the listener whether or not a
// request of the engine waits for it. Nothing is sent to an address that is not one unit's.
class UnitLink final : private FollowListener {
  public:
    // How long a Connect is waited for before the listener is told that none came.
    static constexpr std::chrono::milliseconds kConnectWait{1000};

    UnitLink(Engine& engine, LinkListener& listener);
    ~UnitLink() override;
    UnitLink(const UnitLink&) = delete;
    UnitLink& operator=(const UnitLink&) = delete;

    // The unit linked to from now; 0.0.0.0 for none.
    void SetAddress(protocol::Ipv4Address address);
    protocol::Ipv4Address Address() const { return m_address; }
    // The address is one unit's by this machine's networks: only then does anything go out.
    bool ReachesOneUnit() const { return IsOneUnit(m_address); }
    bool IsOneUnit(protocol::Ipv4Address address) const {
        return m_engine.IsSingleUnitAddress(address);
    }

    // Each returns false when nothing went out.
    bool Connect();
    bool AskStatus();
    bool AskNames();
    bool Switch(int channel, bool on);
    bool WriteDelays(const protocol::DelayEntries& delays);
    bool WritePowerUpOutputs(const protocol::PowerUpFlags& flags);
    bool WriteNames(const protocol::ChannelNames& names);

    // Tells the listener once the Connect's wait is over; on the engine's clock.
    void RunDue();
    bool AwaitingConnect() const { return m_connectDeadline.has_value(); }

  private:
    void OnFollowedReply(const protocol::UnitReply& reply) override;
    bool Send(const protocol::Frame& frame);

    Engine& m_engine;
    LinkListener& m_listener;
    protocol::Ipv4Address m_address;
    std::optional<Clock::TimePoint> m_connectDeadline;
};

}  // namespace quarventa::engine
