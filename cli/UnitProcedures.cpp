#include "UnitProcedures.h"

#include "engine/ProcedureRefusals.h"

namespace quarventa::cli {

namespace {

using engine::Outcome;
using engine::RequestKind;

// Sets only the kind. The caller fills in the fields that kind needs, and the policy can be left
// alone because Session::Run overwrites it.
engine::Request Make(RequestKind kind) {
    engine::Request request;
    request.kind = kind;
    return request;
}

}  // namespace

std::optional<Failure> UnitProcedures::Run(engine::Request& request,
                                           engine::RequestResult& result) {
    request.policy = m_session.Policy();
    result = m_session.Run(result.unit, request);
    if (auto refusal = engine::RefusalOf(request, result)) {
        return ToFailure(*refusal);
    }
    return std::nullopt;
}

std::variant<protocol::ChannelNames, Failure> UnitProcedures::Open(protocol::Ipv4Address address) {
    engine::Request connect = Make(RequestKind::Connect);
    engine::RequestResult result;
    result.unit = address;
    if (auto failure = Run(connect, result)) {
        return *failure;
    }
    engine::Request names = Make(RequestKind::ReadNames);
    if (auto failure = Run(names, result)) {
        return *failure;
    }
    return *result.names;
}

std::variant<StatusReply, Failure> UnitProcedures::ReadStatus(protocol::Ipv4Address address) {
    engine::Request request = Make(RequestKind::ReadStatus);
    engine::RequestResult result;
    result.unit = address;
    if (auto failure = Run(request, result)) {
        return *failure;
    }
    return *result.status;
}

std::variant<StatusReply, Failure> UnitProcedures::Switch(protocol::Ipv4Address address,
                                                          int channel, bool on) {
    engine::Request request = Make(RequestKind::Switch);
    request.channel = channel;
    request.on = on;
    engine::RequestResult result;
    result.unit = address;
    if (auto failure = Run(request, result)) {
        return *failure;
    }
    return *result.status;
}

UnitProcedures::Written UnitProcedures::Write(engine::Request request,
                                              protocol::Ipv4Address address) {
    engine::RequestResult result;
    result.unit = address;
    auto failure = Run(request, result);
    // A change that does not show still says what the unit reports instead.
    const bool shown = !failure || result.outcome == Outcome::NotShown;
    return {shown ? result.status : std::nullopt, std::move(failure)};
}

UnitProcedures::Written UnitProcedures::WriteDelays(protocol::Ipv4Address address,
                                                    const protocol::DelayEntries& wanted) {
    engine::Request request = Make(RequestKind::WriteDelays);
    request.delays = wanted;
    return Write(request, address);
}

UnitProcedures::Written UnitProcedures::WritePowerUp(protocol::Ipv4Address address,
                                                     const protocol::PowerUpFlags& wanted) {
    engine::Request request = Make(RequestKind::WritePowerUpOutputs);
    request.powerUp = wanted;
    return Write(request, address);
}

std::variant<protocol::ChannelNames, Failure> UnitProcedures::WriteNames(
    protocol::Ipv4Address address, const protocol::ChannelNames& wanted) {
    engine::Request request = Make(RequestKind::WriteNames);
    request.names = wanted;
    engine::RequestResult result;
    result.unit = address;
    if (auto failure = Run(request, result)) {
        return *failure;
    }
    return *result.names;
}

}  // namespace quarventa::cli
