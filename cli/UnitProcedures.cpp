#include "UnitProcedures.h"

#include <algorithm>

#include "Seconds.h"
#include "engine/UnitReplies.h"
#include "engine/UnitTiming.h"
#include "protocol/Requests.h"

namespace quarventa::cli {

namespace {

using Clock = Session::Clock;

bool ShowsNames(const protocol::ChannelNames& read, const protocol::ChannelNames& wanted) {
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        if (engine::ChannelCaption(read, channel) != engine::ChannelCaption(wanted, channel)) {
            return false;
        }
    }
    return true;
}

}  // namespace

Failure UnitProcedures::Silent(protocol::Ipv4Address address, const std::string& request) const {
    const RetryPolicy& policy = m_session.Policy();
    return Failure{ExitStatus::NoAnswer, address.ToDotted() + " did not answer the " + request +
                                             " (" + std::to_string(policy.tries) +
                                             (policy.tries == 1 ? " try" : " tries") + ", " +
                                             Seconds(policy.wait) + " apart)"};
}

std::variant<protocol::ChannelNames, Failure> UnitProcedures::Open(protocol::Ipv4Address address) {
    m_session.SetTarget(address);
    switch (m_session.Connect()) {
        case Answer::Refused:
            return Failure{ExitStatus::Refused, address.ToDotted() + " refused the connection"};
        case Answer::Silent:
            return Silent(address, "connect request");
        case Answer::Accepted:
            break;
    }
    const auto names = m_session.ReadNames();
    if (!names) {
        return Silent(address, "names request");
    }
    return *names;
}

std::variant<StatusReply, Failure> UnitProcedures::ReadStatus(protocol::Ipv4Address address) {
    const auto reply = m_session.ReadStatus();
    if (!reply) {
        return Silent(address, "status request");
    }
    return *reply;
}

void UnitProcedures::GiveTimeToAct(Clock::time_point sent) {
    m_session.Pause(std::max(Clock::duration::zero(), sent + engine::kTimeToAct - Clock::now()),
                    false);
}

std::variant<StatusReply, Failure> UnitProcedures::ReadBack(
    protocol::Ipv4Address address, Clock::time_point sent,
    const std::function<bool(const StatusReply&)>& shows) {
    auto reply = ReadStatus(address);
    if (std::holds_alternative<Failure>(reply) || shows(std::get<StatusReply>(reply))) {
        return reply;
    }
    // Not yet: the unit may still be acting on it. Asked once more when its time is up.
    GiveTimeToAct(sent);
    return ReadStatus(address);
}

std::variant<StatusReply, Failure> UnitProcedures::Switch(protocol::Ipv4Address address,
                                                          int channel, bool on) {
    // A switch has no reply: the status shows whether it arrived. Switching to a state is
    // the same however often it is asked for.
    const int tries = m_session.Policy().tries;
    const auto shows = [&](const StatusReply& reply) {
        return reply.status.IsChannelOn(channel) == on;
    };
    for (int attempt = 0; attempt < tries; ++attempt) {
        const Clock::time_point sent = Clock::now();
        m_session.SendToTarget(protocol::BuildSwitchChannel(static_cast<uint16_t>(channel), on));
        auto reply = ReadBack(address, sent, shows);
        if (std::holds_alternative<Failure>(reply) || shows(std::get<StatusReply>(reply))) {
            return reply;
        }
    }
    return Failure{ExitStatus::Refused, address.ToDotted() + " still reports channel " +
                                            std::to_string(channel) + (on ? " off" : " on") +
                                            " after " + std::to_string(tries) + " switch requests"};
}

UnitProcedures::Written UnitProcedures::WriteDelays(protocol::Ipv4Address address,
                                                    const protocol::DelayEntries& wanted) {
    const auto shows = [&](const StatusReply& now) {
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (now.settings.delays[i].seconds != wanted[i].seconds) return false;
        }
        return true;
    };
    switch (m_session.WriteDelays(wanted)) {
        case Answer::Refused:
            return {std::nullopt,
                    Failure{ExitStatus::Refused, address.ToDotted() + " refused the delays"}};
        case Answer::Silent:
            return {std::nullopt, Silent(address, "delays")};
        case Answer::Accepted:
            break;
    }
    const auto reply = ReadBack(address, Clock::now(), shows);
    if (const auto* failure = std::get_if<Failure>(&reply)) {
        return {std::nullopt, *failure};
    }
    const StatusReply& now = std::get<StatusReply>(reply);
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (now.settings.delays[i].seconds != wanted[i].seconds) {
            return {now, Failure{ExitStatus::Refused,
                                 address.ToDotted() + " accepted the delays but reports " +
                                     std::to_string(now.settings.delays[i].seconds) +
                                     " s for channel " + std::to_string(i + 1)}};
        }
    }
    return {now, std::nullopt};
}

UnitProcedures::Written UnitProcedures::WritePowerUp(protocol::Ipv4Address address,
                                                     const protocol::PowerUpFlags& wanted) {
    const auto differsAt = [&](const StatusReply& now) {
        for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
            if (now.settings.IsPowerUpOn(channel) !=
                (wanted[static_cast<size_t>(channel - 1)] == 1)) {
                return channel;
            }
        }
        return 0;
    };
    switch (m_session.WritePowerUpOutputs(wanted)) {
        case Answer::Refused:
            return {std::nullopt, Failure{ExitStatus::Refused,
                                          address.ToDotted() + " refused the power-up outputs"}};
        case Answer::Silent:
            return {std::nullopt, Silent(address, "power-up outputs")};
        case Answer::Accepted:
            break;
    }
    const auto reply = ReadBack(address, Clock::now(),
                                [&](const StatusReply& now) { return differsAt(now) == 0; });
    if (const auto* failure = std::get_if<Failure>(&reply)) {
        return {std::nullopt, *failure};
    }
    const StatusReply& now = std::get<StatusReply>(reply);
    if (const int channel = differsAt(now)) {
        return {now,
                Failure{ExitStatus::Refused,
                        address.ToDotted() + " accepted the power-up outputs but reports output " +
                            std::to_string(channel) + " otherwise"}};
    }
    return {now, std::nullopt};
}

std::variant<protocol::ChannelNames, Failure> UnitProcedures::WriteNames(
    protocol::Ipv4Address address, const protocol::ChannelNames& wanted) {
    // The names have no acknowledgement: reading them back shows whether they arrived.
    const int tries = m_session.Policy().tries;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const Clock::time_point sent = Clock::now();
        m_session.SendToTarget(protocol::BuildWriteChannelNames(wanted));
        auto read = m_session.ReadNames();
        if (read && !ShowsNames(*read, wanted)) {
            // Given its time to act before the names go out again.
            GiveTimeToAct(sent);
            read = m_session.ReadNames();
        }
        if (!read) {
            return Silent(address, "names request");
        }
        if (ShowsNames(*read, wanted)) {
            return *read;
        }
    }
    return Failure{ExitStatus::Refused, address.ToDotted() + " does not show the new names after " +
                                            std::to_string(tries) + " tries"};
}

}  // namespace quarventa::cli
