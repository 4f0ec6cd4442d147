#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "StatusReply.h"
#include "protocol/ChannelNames.h"
#include "protocol/Ipv4Address.h"
#include "protocol/OutputSettings.h"

namespace quarventa::engine {

// How often a request that has a reply goes out, and how long each try waits for it: the front
// end's choice (the command-line tool's is 3 tries of 300 ms).
struct RetryPolicy {
    int tries = 3;
    std::chrono::milliseconds wait{300};
};

enum class RequestKind : uint8_t {
    Connect,
    ReadNames,
    ReadStatus,
    WriteDelays,          // acknowledged, then confirmed by the status
    WritePowerUpOutputs,  // acknowledged, then confirmed by the status
    Switch,               // no reply: confirmed by the status
    WriteNames,           // no reply: confirmed by reading the names back
};

enum class Outcome : uint8_t {
    Done,      // answered, and a change shows in what the unit reports
    Refused,   // the unit answered with a refusal
    Silent,    // no answer after the policy's tries (tries says how many went out)
    NotShown,  // answered, but the change does not show after the tries
    NotSent,   // nothing went out: not one unit's address, or a channel out of range
};

using RequestId = uint64_t;

struct RequestResult {
    RequestId id = 0;
    protocol::Ipv4Address unit;
    RequestKind kind = RequestKind::Connect;
    Outcome outcome = Outcome::NotSent;
    // Silent: how often the unanswered request went out. NotShown: how often the change did.
    int tries = 0;
    // Silent: the silence was the read-back's (the change itself was sent, or acknowledged).
    bool silentReadingBack = false;
    // The last status or names the unit sent while the request ran.
    std::optional<StatusReply> status;
    std::optional<protocol::ChannelNames> names;
};

// Called on the engine's thread once the request is over, never from inside the call that
// made it.
using Completion = std::function<void(const RequestResult&)>;

// What a request asks of a unit. Only the fields of its kind are read.
struct Request {
    RequestKind kind = RequestKind::Connect;
    RetryPolicy policy;
    protocol::DelayEntries delays{};
    protocol::PowerUpFlags powerUp{};
    protocol::ChannelNames names;
    int channel = 0;  // 1..8
    bool on = false;
};

}  // namespace quarventa::engine
