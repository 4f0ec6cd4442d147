#include "Session.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/UnitRecord.h"
#include "engine/UnitReplies.h"
#include "protocol/FrameHeader.h"
#include "protocol/Requests.h"
#include "protocol/UnitAddress.h"

namespace quarventa::cli {

Session::Session(protocol::Transport& transport, const protocol::LocalInterfaces& interfaces,
                 const Interruption& interruption, RetryPolicy policy)
    : m_transport(transport),
      m_policy(policy),
      m_interfaces(interfaces),
      m_inbox(*this, m_interfaces),
      m_loop(interruption) {
    m_loop.Attach(m_inbox);
}

Session::~Session() {
    m_transport.Stop();
}

bool Session::Start() {
    return m_transport.Start(protocol::kUnitPort, m_inbox);
}

void Session::SetTarget(protocol::Ipv4Address address) {
    m_inbox.SetTarget(address);
}

bool Session::Request(const protocol::Frame& frame, const std::function<bool()>& answered) {
    for (int attempt = 0; attempt < m_policy.tries; ++attempt) {
        SendToTarget(frame);
        if (m_loop.RunUntil(Clock::now() + m_policy.wait, answered, false) ==
            EventLoop::Outcome::Done) {
            return true;
        }
    }
    return false;
}

Answer Session::Connect() {
    m_connectAnswer.reset();
    if (!Request(protocol::BuildConnect(), [&] { return m_connectAnswer.has_value(); })) {
        return Answer::Silent;
    }
    return *m_connectAnswer;
}

std::optional<protocol::ChannelNames> Session::ReadNames() {
    m_names.reset();
    Request(protocol::BuildGetChannelNames(), [&] { return m_names.has_value(); });
    return m_names;
}

std::optional<StatusReply> Session::ReadStatus() {
    m_status.reset();
    Request(protocol::BuildGetStatus(), [&] { return m_status.has_value(); });
    return m_status;
}

Answer Session::AwaitSubmit(const protocol::Frame& frame) {
    m_submitAnswer.reset();
    if (!Request(frame, [&] { return m_submitAnswer.has_value(); })) {
        return Answer::Silent;
    }
    return *m_submitAnswer;
}

Answer Session::WriteDelays(const protocol::DelayEntries& delays) {
    return AwaitSubmit(protocol::BuildWriteDelays(delays));
}

Answer Session::WritePowerUpOutputs(const protocol::PowerUpFlags& flags) {
    return AwaitSubmit(protocol::BuildWritePowerUpOutputs(flags));
}

void Session::SendToTarget(const protocol::Frame& frame) {
    // Whatever chose the target, a request meant for one unit never reaches all of them.
    if (protocol::IsSingleUnitAddress(Target(), m_interfaces)) {
        m_transport.SendFrame(frame, {Target(), protocol::kUnitPort});
    }
}

void Session::Broadcast(const protocol::Frame& frame, protocol::InterfaceIndex via) {
    m_transport.SendFrame(frame, {protocol::Ipv4Address::LimitedBroadcast(), protocol::kUnitPort},
                          via);
}

protocol::InterfaceIndex Session::ArrivalOf(const protocol::UnitInfo& unit) const {
    for (size_t i = 0; i < m_reports.size(); ++i) {
        if (engine::IsSameUnit(m_reports[i], unit)) return m_arrivals[i];
    }
    return protocol::kAnyInterface;
}

std::vector<protocol::UnitInfo> Session::Discover(
    Clock::duration listen,
    const std::function<bool(const std::vector<protocol::UnitInfo>&, Clock::duration)>& enough) {
    m_reports.clear();
    m_arrivals.clear();
    const std::span<const uint8_t> text(
        reinterpret_cast<const uint8_t*>(protocol::kDiscoveryRequest.data()),
        protocol::kDiscoveryRequest.size());
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + listen;
    const auto isEnough = [&] { return enough && enough(m_reports, Clock::now() - start); };
    for (int attempt = 0; Clock::now() < end; ++attempt) {
        if (attempt < m_policy.tries) {
            // Out of every interface: a unit set to an address outside our networks hears
            // only the limited broadcast on its own link.
            m_transport.SendOnEveryInterface(
                {protocol::Ipv4Address::LimitedBroadcast(), protocol::kUnitPort}, text,
                m_interfaces);
        }
        const Clock::time_point next =
            attempt + 1 < m_policy.tries ? std::min(end, Clock::now() + m_policy.wait) : end;
        if (m_loop.RunUntil(next, isEnough, false) == EventLoop::Outcome::Done) {
            break;
        }
    }
    return m_reports;
}

bool Session::Pause(Clock::duration length, bool interruptible) {
    return m_loop.RunUntil(Clock::now() + length, {}, interruptible) !=
           EventLoop::Outcome::Interrupted;
}

std::optional<StatusReply> Session::PollStatus(Clock::time_point deadline, bool& interrupted) {
    m_status.reset();
    SendToTarget(protocol::BuildGetStatus());
    interrupted = m_loop.RunUntil(
                      deadline, [&] { return m_status.has_value(); }, true) ==
                  EventLoop::Outcome::Interrupted;
    return m_status;
}

void Session::UpdateFromReport(const protocol::UnitInfo& record, protocol::InterfaceIndex arrival) {
    // The window never lists a unit whose identity does not mark it as in use.
    if (!engine::InUse(record)) {
        return;
    }
    const auto known = std::find_if(m_reports.begin(), m_reports.end(),
                                    [&](const auto& r) { return engine::IsSameUnit(r, record); });
    if (known != m_reports.end()) {
        *known = record;
        m_arrivals[static_cast<size_t>(known - m_reports.begin())] = arrival;
    } else {
        m_reports.push_back(record);
        m_arrivals.push_back(arrival);
    }
}

void Session::OnConnectAck(protocol::Ipv4Address) {
    m_connectAnswer = Answer::Accepted;
}

void Session::OnConnectRefused() {
    m_connectAnswer = Answer::Refused;
}

void Session::OnStatusReply(protocol::StatusPayload payload) {
    m_status = StatusReply::Decode(payload);
}

void Session::OnNamesReply(protocol::NamesPayload payload) {
    // As the window holds them: its block starts as "CH1" ... "CH8".
    protocol::ChannelNames names = protocol::ChannelNames::Defaults();
    engine::ApplyNamesReply(names, payload);
    m_names = names;
}

void Session::OnSubmitAck() {
    m_submitAnswer = Answer::Accepted;
}

void Session::OnSubmitRefused() {
    m_submitAnswer = Answer::Refused;
}

}  // namespace quarventa::cli
