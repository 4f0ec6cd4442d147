#include "Engine.h"

#include "Broadcasts.h"

#include <algorithm>

#include "protocol/UnitAddress.h"

namespace quarventa::engine {

Engine::Engine(protocol::DatagramSender& sender, const protocol::LocalInterfaces& interfaces,
               const Clock& clock, size_t unitCapacity, RetryPolicy policy, uint16_t port)
    : Engine(sender, interfaces, clock,
             EngineSetup{.unitCapacity = unitCapacity, .policy = policy, .port = port}) {}

Engine::Engine(protocol::DatagramSender& sender, const protocol::LocalInterfaces& interfaces,
               const Clock& clock, const EngineSetup& setup)
    : m_sender(sender),
      m_interfaces(interfaces),
      m_clock(clock),
      m_registryClock(setup.registryClock ? *setup.registryClock : clock),
      m_port(setup.port),
      m_policy(setup.policy),
      m_inbox(*this, interfaces, setup.port, setup.awaitedLaneCapacity),
      m_registry(setup.unitCapacity, setup.registryOptions) {}

bool Engine::IsSingleUnitAddress(protocol::Ipv4Address address) const {
    return protocol::IsSingleUnitAddress(address, m_interfaces);
}

RequestId Engine::Submit(protocol::Ipv4Address unit, Request request, Completion done) {
    const RequestId id = ++m_lastId;
    const bool badChannel = request.kind == RequestKind::Switch &&
                            (request.channel < 1 || request.channel > protocol::kChannelCount);
    if (badChannel || !IsSingleUnitAddress(unit)) {
        RequestResult result;
        result.id = id;
        result.unit = unit;
        result.kind = request.kind;
        result.outcome = Outcome::NotSent;
        // Reported at the next RunDue, not from inside this call.
        m_finished.emplace_back(result, std::move(done));
        return id;
    }
    // Its replies take the first lane from now; the completion waits for RunDue or a drain.
    SessionAt(unit).Enqueue({id, std::move(request), std::move(done)});
    m_inbox.Await(unit);
    return id;
}

namespace {

// The policy is copied into the request, so a later SetPolicy does not alter requests already
// waiting.
Request Make(RequestKind kind, const RetryPolicy& policy) {
    Request request;
    request.kind = kind;
    request.policy = policy;
    return request;
}

}  // namespace

RequestId Engine::Connect(protocol::Ipv4Address unit, Completion done) {
    return Submit(unit, Make(RequestKind::Connect, m_policy), std::move(done));
}

RequestId Engine::ReadNames(protocol::Ipv4Address unit, Completion done) {
    return Submit(unit, Make(RequestKind::ReadNames, m_policy), std::move(done));
}

RequestId Engine::ReadStatus(protocol::Ipv4Address unit, Completion done) {
    return Submit(unit, Make(RequestKind::ReadStatus, m_policy), std::move(done));
}

RequestId Engine::WriteDelays(protocol::Ipv4Address unit, const protocol::DelayEntries& delays,
                              Completion done) {
    Request request = Make(RequestKind::WriteDelays, m_policy);
    request.delays = delays;
    return Submit(unit, std::move(request), std::move(done));
}

RequestId Engine::WritePowerUpOutputs(protocol::Ipv4Address unit,
                                      const protocol::PowerUpFlags& flags, Completion done) {
    Request request = Make(RequestKind::WritePowerUpOutputs, m_policy);
    request.powerUp = flags;
    return Submit(unit, std::move(request), std::move(done));
}

RequestId Engine::Switch(protocol::Ipv4Address unit, int channel, bool on, Completion done) {
    Request request = Make(RequestKind::Switch, m_policy);
    request.channel = channel;
    request.on = on;
    return Submit(unit, std::move(request), std::move(done));
}

RequestId Engine::WriteNames(protocol::Ipv4Address unit, const protocol::ChannelNames& names,
                             Completion done) {
    Request request = Make(RequestKind::WriteNames, m_policy);
    request.names = names;
    return Submit(unit, std::move(request), std::move(done));
}

bool Engine::Watch(protocol::Ipv4Address unit) {
    if (!IsSingleUnitAddress(unit)) {
        return false;
    }
    SessionAt(unit).Watch(m_policy);
    m_inbox.Await(unit);
    return true;
}

void Engine::Unwatch(protocol::Ipv4Address unit) {
    const auto at = m_sessions.find(unit.Value());
    if (at == m_sessions.end()) {
        return;
    }
    at->second->Unwatch();
    // Handlers run outside any walk over the sessions, so one may go here.
    if (!at->second->Awaited()) {
        if (unit != m_followed) m_inbox.Unawait(unit);
        m_sessions.erase(at);
    }
}

void Engine::Follow(protocol::Ipv4Address unit, FollowListener* listener) {
    if (m_followed != protocol::Ipv4Address() && !Find(m_followed)) {
        m_inbox.Unawait(m_followed);
    }
    const bool follows = listener != nullptr && IsSingleUnitAddress(unit);
    m_followed = follows ? unit : protocol::Ipv4Address();
    m_followListener = follows ? listener : nullptr;
    if (follows) {
        m_inbox.Await(unit);
    }
}

bool Engine::SendOnce(protocol::Ipv4Address unit, const protocol::Frame& frame) {
    if (!IsSingleUnitAddress(unit)) {
        return false;
    }
    m_sender.SendFrame(frame, {unit, m_port});
    return true;
}

int Engine::Watchers(protocol::Ipv4Address unit) const {
    const UnitSession* session = Find(unit);
    return session ? session->Watchers() : 0;
}

void Engine::SendDiscovery() {
    // The namespace is needed: the bare name would find this member function instead of the free
    // one.
    engine::SendDiscovery(m_sender, m_interfaces, m_port);
}

void Engine::SendUnitInfo(const protocol::UnitInfo& slot) {
    engine::SendUnitInfo(m_sender, slot, ArrivalOf(slot), m_port);
}

protocol::InterfaceIndex Engine::ArrivalOf(const protocol::UnitInfo& unit) const {
    const int slot = m_registry.SlotOfUnit(unit);
    return slot < 0 ? protocol::kAnyInterface : m_registry.Arrival(slot);
}

std::optional<Clock::TimePoint> Engine::NextDue() const {
    if (!m_finished.empty() || !m_events.empty() || m_jobs.HasReports()) {
        return m_clock.Now();
    }
    std::optional<Clock::TimePoint> due;
    if (const auto ageing = m_registry.NextAgeing()) {
        // On the engine's clock, whichever clock the registry ages by.
        due = m_clock.Now() + (*ageing - m_registryClock.Now());
    }
    if (const auto next = m_jobs.NextDue()) {
        due = due ? std::min(*due, *next) : *next;
    }
    for (const auto& [address, session] : m_sessions) {
        if (const auto next = session->NextDue()) {
            due = due ? std::min(*due, *next) : *next;
        }
    }
    return due;
}

void Engine::RunDue() {
    const Clock::TimePoint now = m_clock.Now();
    m_ageChanges.clear();
    m_registry.Age(m_registryClock.Now(), m_ageChanges);
    for (const AgeChange& change : m_ageChanges) {
        Event event;
        event.kind =
            change.kind == AgeChange::Kind::Lost ? EventKind::UnitLost : EventKind::UnitStale;
        event.address = protocol::Ipv4Address(change.record.ipAddress);
        event.slot = change.slot;
        event.unit = change.record;
        Emit(std::move(event));
    }
    // Before the sessions' walk: a job's step may make a session.
    m_jobs.RunDue(now);
    // A session may finish and start the next request here, never make or drop another.
    for (auto& [address, session] : m_sessions) {
        const auto due = session->NextDue();
        if (due && *due <= now) {
            session->RunDue(now);
        }
    }
    Settle();
}

void Engine::OnDrainBegin() {
    if (m_drainListener) m_drainListener->OnDrainBegin();
}

void Engine::OnDrainEnd() {
    Settle();
    if (m_drainListener) m_drainListener->OnDrainEnd();
}

void Engine::OnActivity() {
    if (m_drainListener) m_drainListener->OnActivity();
}

void Engine::OnReport(protocol::ReportPayload report, protocol::InterfaceIndex arrival) {
    if (m_reportsHeld) {
        return;
    }
    const ReportUpdate update = m_registry.Update(report, arrival, m_registryClock.Now());
    Event event;
    event.address = update.address;
    event.slot = update.slot;
    event.change = update.change;
    switch (update.change) {
        case ReportChange::Added:
        case ReportChange::Changed:
            event.kind = EventKind::UnitHeard;
            break;
        case ReportChange::Refreshed:
            if (!update.freshAgain) return;
            event.kind = EventKind::UnitHeard;
            break;
        case ReportChange::Moved:
            event.kind = EventKind::UnitMoved;
            event.previous = update.previous;
            Moved(update.previous, update.address);
            break;
        case ReportChange::TurnedAway:
        case ReportChange::NotInUse:
            return;
    }
    event.unit = m_registry.Record(update.slot);
    event.freshAgain = update.freshAgain;
    Emit(std::move(event));
    // Told at once, not at the drain's end: a front end that follows the unit to its new
    // address takes the replies from there in this same drain.
    Settle();
}

void Engine::Moved(protocol::Ipv4Address from, protocol::Ipv4Address to) {
    // The unit's requests and watch follow it, unless another session is at the new address
    // or it is none that a request may go to.
    const auto at = m_sessions.find(from.Value());
    if (at == m_sessions.end() || m_sessions.count(to.Value()) != 0 || !IsSingleUnitAddress(to)) {
        return;
    }
    std::unique_ptr<UnitSession> session = std::move(at->second);
    m_sessions.erase(at);
    session->MoveTo(to);
    if (from != m_followed) m_inbox.Unawait(from);
    if (session->Awaited()) m_inbox.Await(to);
    m_sessions.emplace(to.Value(), std::move(session));
}

bool Engine::AcceptsSender(protocol::Ipv4Address sender) const {
    if (m_followListener && sender == m_followed) {
        return true;
    }
    const UnitSession* session = Find(sender);
    return session && session->Awaited();
}

void Engine::OnReply(const protocol::UnitReply& reply) {
    // The window has no sessions while it polls its unit: no look-up on that path.
    if (UnitSession* session = m_sessions.empty() ? nullptr : Find(reply.sender)) {
        session->OnReply(reply);
    }
    if (m_followListener && reply.sender == m_followed) {
        m_followListener->OnFollowedReply(reply);
    }
}

void Engine::SendToUnit(protocol::Ipv4Address address, const protocol::Frame& frame) {
    // Whatever chose the address, a request meant for one unit never reaches all of them.
    SendOnce(address, frame);
}

void Engine::Finished(const RequestResult& result, Completion done) {
    // A session calls this in the middle of its own work. Running the completion here could let it
    // call Unwatch and destroy that session, so the result only joins the queue.
    m_finished.emplace_back(result, std::move(done));
}

void Engine::Emit(Event event) {
    // Numbered from 1 when made, not when delivered, so LastSequence() can be ahead of what the
    // handler has seen.
    event.sequence = ++m_sequence;
    m_events.push_back(std::move(event));
}

UnitSession* Engine::Find(protocol::Ipv4Address address) const {
    const auto at = m_sessions.find(address.Value());
    return at == m_sessions.end() ? nullptr : at->second.get();
}

UnitSession& Engine::SessionAt(protocol::Ipv4Address address) {
    // For a new address operator[] adds an empty pointer, which is the sign that the session has
    // yet to be made.
    auto& slot = m_sessions[address.Value()];
    if (!slot) {
        // SessionHost is a private base, so the conversion has to be done here; make_unique has no
        // access to it.
        slot = std::make_unique<UnitSession>(address, static_cast<SessionHost&>(*this));
    }
    return *slot;
}

void Engine::Settle() {
    if (m_settling) {
        return;
    }
    m_settling = true;
    for (;;) {
        for (auto at = m_sessions.begin(); at != m_sessions.end();) {
            UnitSession& session = *at->second;
            if (session.Awaited()) {
                m_inbox.Await(session.Address());
                ++at;
            } else {
                if (session.Address() != m_followed) m_inbox.Unawait(session.Address());
                at = m_sessions.erase(at);
            }
        }
        if (m_finished.empty() && m_events.empty() && !m_jobs.HasReports()) {
            break;
        }
        // Handlers may make requests and watches meanwhile: those are settled on the next turn.
        auto finished = std::move(m_finished);
        m_finished.clear();
        auto events = std::move(m_events);
        m_events.clear();
        for (const Event& event : events) {
            if (m_eventHandler) m_eventHandler(event);
        }
        for (auto& [result, done] : finished) {
            if (done) done(result);
        }
        // After the completions, which make the jobs' steps.
        m_jobs.Deliver();
    }
    m_settling = false;
}

}  // namespace quarventa::engine
