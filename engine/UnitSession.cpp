/*
 * Carries requests to one unit as a state machine that moves on when OnReply brings a reply or
 * RunDue finds a deadline passed. Enqueue and Finish lead to StartNext, which takes the front of
 * the queue; Ask then sends a frame and notes the letter that answers it. A write or switch goes
 * on to a read-back, and Shows compares what came back with what was asked before Finish hands the
 * result to the host. The watch keeps its own poll time beside this; both meet in OnReply, which
 * feeds the running result and the state that events report.
 */
#include "UnitSession.h"

#include <algorithm>
#include <utility>

#include "UnitReplies.h"
#include "UnitTiming.h"
#include "protocol/Requests.h"

namespace quarventa::engine {

namespace {

using protocol::FrameCommand;

// The payload must hold at least kSize bytes, because first<> takes a fixed-size part of it.
protocol::ChannelNames NamesFrom(std::span<const uint8_t> payload) {
    // As the window holds them: its block starts as "CH1" ... "CH8".
    protocol::ChannelNames names = protocol::ChannelNames::Defaults();
    ApplyNamesReply(names, payload.first<protocol::ChannelNames::kSize>());
    return names;
}

// Compares what ChannelCaption gives for each channel, so two blocks that differ but give equal
// captions count as the same here, while SeeNames compares the blocks with !=.
bool SameCaptions(const protocol::ChannelNames& a, const protocol::ChannelNames& b) {
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        if (ChannelCaption(a, channel) != ChannelCaption(b, channel)) return false;
    }
    return true;
}

// Only the seconds decide; anything else an entry holds is ignored.
bool SameDelays(const protocol::DelayEntries& a, const protocol::DelayEntries& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].seconds != b[i].seconds) return false;
    }
    return true;
}

// A wanted flag means on only when it is exactly 1, so a flag of 2 would match a channel shown as
// off.
bool SamePowerUp(const protocol::OutputSettings& shown, const protocol::PowerUpFlags& wanted) {
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        if (shown.IsPowerUpOn(channel) != (wanted[protocol::ChannelSlot(channel)] == 1)) {
            return false;
        }
    }
    return true;
}

}  // namespace

UnitSession::UnitSession(protocol::Ipv4Address address, SessionHost& host)
    : m_address(address), m_host(host) {}

// With nothing running, the request starts inside this call and its first frame is handed to the
// host before the call returns.
void UnitSession::Enqueue(Queued queued) {
    m_queue.push_back(std::move(queued));
    if (!m_running) {
        StartNext();
    }
}

// Drops the finished request first, so an empty queue leaves m_running empty and the next Enqueue
// starts at once.
void UnitSession::StartNext() {
    m_running.reset();
    if (m_queue.empty()) {
        return;
    }
    // Assigned, not emplaced: clang's optional does not see that Running, a nested type with
    // member initialisers, can be made with no arguments.
    m_running = Running{};
    Running& run = *m_running;
    run.queued = std::move(m_queue.front());
    m_queue.pop_front();
    run.result.id = run.queued.id;
    run.result.kind = run.queued.request.kind;
    const Request& request = run.queued.request;
    switch (request.kind) {
        case RequestKind::Connect:
            Ask(protocol::BuildConnect(), FrameCommand::Connect);
            return;
        case RequestKind::ReadNames:
            Ask(protocol::BuildGetChannelNames(), FrameCommand::GetChannelNames);
            return;
        case RequestKind::ReadStatus:
            Ask(protocol::BuildGetStatus(), FrameCommand::GetStatus);
            return;
        case RequestKind::WriteDelays:
            Ask(protocol::BuildWriteDelays(request.delays), FrameCommand::WriteDelays);
            return;
        case RequestKind::WritePowerUpOutputs:
            Ask(protocol::BuildWritePowerUpOutputs(request.powerUp),
                FrameCommand::WritePowerUpOutputs);
            return;
        case RequestKind::Switch:
        case RequestKind::WriteNames:
            SendChange();
            return;
    }
}

// Starts a fresh count of sends and a fresh wait, and keeps the frame so that RunDue can repeat
// it. The first send does not look at policy.tries, so a policy of 0 tries still sends once.
void UnitSession::Ask(const protocol::Frame& frame, FrameCommand expect) {
    Running& run = *m_running;
    run.step = Step::Asking;
    run.ask = frame;
    run.expect = expect;
    run.sends = 1;
    run.deadline = m_host.Now() + run.queued.request.policy.wait;
    m_host.SendToUnit(m_address, frame);
}

void UnitSession::SendChange() {
    Running& run = *m_running;
    const Request& request = run.queued.request;
    ++run.changes;
    // Set before the read-back goes out, so that silence from here on is reported as
    // silentReadingBack, and RunDue repeats the read-back rather than the change.
    run.phase = Phase::ReadBack;
    run.waitedToAct = false;
    run.changed = m_host.Now();
    // Switching to a state, or writing the same names, is the same however often it is asked.
    if (request.kind == RequestKind::Switch) {
        m_host.SendToUnit(m_address, protocol::BuildSwitchChannel(
                                         static_cast<uint16_t>(request.channel), request.on));
    } else {
        m_host.SendToUnit(m_address, protocol::BuildWriteChannelNames(request.names));
    }
    ReadBack();
}

void UnitSession::ReadBack() {
    if (m_running->queued.request.kind == RequestKind::WriteNames) {
        Ask(protocol::BuildGetChannelNames(), FrameCommand::GetChannelNames);
    } else {
        Ask(protocol::BuildGetStatus(), FrameCommand::GetStatus);
    }
}

void UnitSession::OnReply(const protocol::UnitReply& reply) {
    // Whatever asked for it, a status or names reply is what the unit shows now.
    if (reply.letter == FrameCommand::GetStatus) {
        const auto status =
            StatusReply::Decode(reply.payload.first<protocol::kStatusPayloadSize>());
        // Stored before Answer runs, because Shows judges the change by the result's latest status
        // or names.
        if (m_running) m_running->result.status = status;
        SeeStatus(status);
    } else if (reply.letter == FrameCommand::GetChannelNames) {
        const auto names = NamesFrom(reply.payload);
        if (m_running) m_running->result.names = names;
        SeeNames(names);
    }
    // Any other letter leaves the request where it is: a second acknowledgement of a write is
    // passed over once the read-back expects GetStatus. A status that comes while WaitingToAct is
    // kept in the result but not judged until the next read-back is answered.
    if (m_running && m_running->step == Step::Asking && reply.letter == m_running->expect) {
        Answer(reply);
    }
}

void UnitSession::Answer(const protocol::UnitReply& reply) {
    Running& run = *m_running;
    const RequestKind kind = run.queued.request.kind;
    if (!reply.accepted) {
        Finish(Outcome::Refused, run.sends);
        return;
    }
    switch (kind) {
        case RequestKind::Connect:
        case RequestKind::ReadNames:
        case RequestKind::ReadStatus:
            Finish(Outcome::Done, run.sends);
            return;
        case RequestKind::WriteDelays:
        case RequestKind::WritePowerUpOutputs:
            // The first accepted answer is the acknowledgement, which turns the wait to the
            // read-back; the next one to get here answers that read-back and is judged by Shows
            // below.
            if (run.phase == Phase::Change) {
                // Acknowledged: the unit acts on it from now.
                run.phase = Phase::ReadBack;
                run.changed = m_host.Now();
                run.changes = 1;
                ReadBack();
                return;
            }
            break;
        case RequestKind::Switch:
        case RequestKind::WriteNames:
            break;
    }
    if (Shows()) {
        Finish(Outcome::Done, run.changes);
    } else {
        NotYet();
    }
}

// Each change gets two read-backs, one at once and one when kTimeToAct is up. With 3 tries, a
// switch that never shows is sent 3 times and ends as NotShown with tries 3.
void UnitSession::NotYet() {
    Running& run = *m_running;
    if (!run.waitedToAct) {
        // The unit may still be acting on it: asked once more when its time is up.
        run.waitedToAct = true;
        run.step = Step::WaitingToAct;
        run.deadline = run.changed + kTimeToAct;
        // The first read-back may have needed repeats: answered 350 ms after the change, it is
        // past the 300 ms allowed, so the second goes out now.
        if (run.deadline <= m_host.Now()) {
            ReadBack();
        }
        return;
    }
    const RequestKind kind = run.queued.request.kind;
    // Acknowledged writes are not sent again: they end as NotShown with tries 1 after their second
    // read-back.
    const bool resend = kind == RequestKind::Switch || kind == RequestKind::WriteNames;
    if (resend && run.changes < run.queued.request.policy.tries) {
        SendChange();
        return;
    }
    Finish(Outcome::NotShown, run.changes);
}

bool UnitSession::Shows() const {
    const Running& run = *m_running;
    const Request& request = run.queued.request;
    switch (request.kind) {
        case RequestKind::WriteDelays:
            return run.result.status &&
                   SameDelays(run.result.status->settings.delays, request.delays);
        case RequestKind::WritePowerUpOutputs:
            return run.result.status && SamePowerUp(run.result.status->settings, request.powerUp);
        case RequestKind::Switch:
            return run.result.status &&
                   run.result.status->status.IsChannelOn(request.channel) == request.on;
        case RequestKind::WriteNames:
            return run.result.names && SameCaptions(*run.result.names, request.names);
        // Connect and the plain reads do not get this far, as Answer finishes them first.
        default:
            return true;
    }
}

// m_running stays set while the host is told, so a request enqueued from there waits its turn.
// StartNext then replaces the running request, so callers must not use their reference to it
// afterwards.
void UnitSession::Finish(Outcome outcome, int tries) {
    Running& run = *m_running;
    // Filled in only now because MoveTo may have changed the address while the request ran.
    run.result.unit = m_address;
    run.result.outcome = outcome;
    run.result.tries = tries;
    m_host.Finished(run.result, std::move(run.queued.done));
    StartNext();
}

void UnitSession::RunDue(Clock::TimePoint now) {
    if (m_running && now >= m_running->deadline) {
        Running& run = *m_running;
        if (run.step == Step::WaitingToAct) {
            ReadBack();
        } else if (run.sends < run.queued.request.policy.tries) {
            ++run.sends;
            run.deadline = now + run.queued.request.policy.wait;
            m_host.SendToUnit(m_address, run.ask);
        } else {
            run.result.silentReadingBack = run.phase == Phase::ReadBack;
            Finish(Outcome::Silent, run.sends);
        }
    }
    if (m_watchers > 0 && now >= m_nextPoll) {
        // m_pollOut still set means the last poll had no status reply. With 3 tries, polls at 0,
        // 300 and 600 ms make the unit silent at 900 ms, reported once until it answers.
        if (m_pollOut && ++m_unanswered >= m_watchPolicy.tries && !m_silent) {
            m_silent = true;
            Report(EventKind::UnitSilent);
        }
        // A request's own reads show the unit meanwhile; a poll beside them would only be
        // taken for their answer.
        m_pollOut = !Busy();
        if (m_pollOut) {
            m_host.SendToUnit(m_address, protocol::BuildGetStatus());
        }
        m_nextPoll += kPollPeriod;
        // After a late call the missed polls are dropped, not sent in a burst: due at 300 ms but
        // called at 1000 ms, the next is set for 1300 ms.
        if (m_nextPoll <= now) {
            m_nextPoll = now + kPollPeriod;
        }
    }
}

// Empty when no request runs and nobody watches; the time may already have passed, which means
// RunDue is due now.
std::optional<Clock::TimePoint> UnitSession::NextDue() const {
    std::optional<Clock::TimePoint> due;
    if (m_running) {
        due = m_running->deadline;
    }
    if (m_watchers > 0) {
        due = due ? std::min(*due, m_nextPoll) : m_nextPoll;
    }
    return due;
}

void UnitSession::Watch(const RetryPolicy& policy) {
    // Only the first watcher sets the policy and clears the state; later ones share both. With
    // nothing shown yet, the first status raises all the change events, and the first poll goes
    // out at the next RunDue.
    if (m_watchers++ == 0) {
        m_watchPolicy = policy;
        m_nextPoll = m_host.Now();
        m_pollOut = false;
        m_unanswered = 0;
        m_silent = false;
        m_shownStatus.reset();
        m_shownNames.reset();
    }
}

void UnitSession::Unwatch() {
    if (m_watchers > 0) {
        --m_watchers;
    }
}

// Runs for a status reply to a request as well as to a poll, so either one ends a silence.
void UnitSession::SeeStatus(const StatusReply& status) {
    if (m_watchers == 0) {
        return;
    }
    m_pollOut = false;
    m_unanswered = 0;
    // Swapped in before any event, since Report sends m_shownStatus and must carry the new
    // reading.
    const std::optional<StatusReply> before = std::exchange(m_shownStatus, status);
    const bool wasSilent = std::exchange(m_silent, false);
    if (wasSilent) {
        Report(EventKind::UnitAnswering);
    }
    if (!before || before->bytes != status.bytes || wasSilent) {
        Report(EventKind::StatusChanged);
    }
    if (!before || before->status.channelBits != status.status.channelBits) {
        Report(EventKind::ChannelsChanged);
    }
    if (!before || !SameDelays(before->settings.delays, status.settings.delays)) {
        Report(EventKind::DelaysChanged);
    }
    if (!before || before->settings.powerUpOn != status.settings.powerUpOn) {
        Report(EventKind::PowerUpChanged);
    }
}

void UnitSession::SeeNames(const protocol::ChannelNames& names) {
    if (m_watchers == 0) {
        return;
    }
    const std::optional<protocol::ChannelNames> before = std::exchange(m_shownNames, names);
    if (!before || *before != names) {
        Report(EventKind::NamesChanged);
    }
}

void UnitSession::Report(EventKind kind) {
    Event event;
    event.kind = kind;
    event.address = m_address;
    event.status = m_shownStatus;
    event.names = m_shownNames;
    m_host.Emit(std::move(event));
}

}  // namespace quarventa::engine
