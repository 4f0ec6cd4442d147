#pragma once

#include "Clock.h"
#include "EngineEvent.h"
#include "UnitRequest.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::engine {

// What the job runner needs of the engine that holds it.
class JobHost {
  public:
    virtual ~JobHost() = default;
    virtual Clock::TimePoint Now() const = 0;
    virtual const RetryPolicy& Policy() const = 0;
    virtual bool IsSingleUnitAddress(protocol::Ipv4Address address) const = 0;
    // The completion is called later, outside the call.
    virtual RequestId Submit(protocol::Ipv4Address unit, Request request, Completion done) = 0;
    // The host numbers the event.
    virtual void Emit(Event event) = 0;
};

}  // namespace quarventa::engine
