#pragma once

#include "protocol/FrameHandler.h"

namespace quarventa::engine {

// Told of each drain of the engine's inbox, on the draining thread: a front end that redraws
// once per burst (the window's list) batches between the two calls.
class DrainListener {
  public:
    virtual ~DrainListener() = default;
    virtual void OnDrainBegin() {}
    virtual void OnDrainEnd() {}
    // Every datagram the drain hands on, before anything else is looked at.
    virtual void OnActivity() {}
};

// Takes every reply from the address a front end follows, whether or not a request of the
// engine waits for it: the window's link acts on each reply of its unit as it comes.
class FollowListener {
  public:
    virtual ~FollowListener() = default;
    virtual void OnFollowedReply(const protocol::UnitReply& reply) = 0;
};

}  // namespace quarventa::engine
