/*
 * Carries out one parsed plan: picks the units it is meant for, does the work on them and reports
 * the outcome as text, JSON and an exit status. FindTargets turns the typed selectors into
 * addresses, by a discovery where needed. Open then aims the session at one unit and reads its
 * names; the status reads and writes that follow go to that unit, so it has to come first. Changes
 * are confirmed by reading the unit back. ForEachUnit keeps going past a unit that fails, while
 * Sequence stops at the first failure. Failures travel up as return values, not as exceptions.
 */
#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/DelayRange.h"
#include "engine/DeviceEdit.h"
#include "engine/NameText.h"
#include "engine/UnitRecord.h"
#include "engine/UnitReplies.h"
#include "engine/UnitTiming.h"
#include "protocol/Requests.h"
#include "protocol/UnitAddress.h"

namespace quarventa::cli {

namespace {

using Clock = Session::Clock;

// %g drops trailing zeros: 300 ms becomes "0.3 s" and 1000 ms "1 s". It keeps six significant
// digits, so 1234567 ms reads "1234.57 s".
std::string Seconds(std::chrono::milliseconds length) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(length.count()) / 1000);
    return text;
}

double SecondsValue(std::chrono::milliseconds length) {
    return static_cast<double>(length.count()) / 1000;
}

Json ErrorEntry(protocol::Ipv4Address address, const Failure& failure) {
    Json entry;
    entry["address"] = address.ToDotted();
    entry["error"] = Output::ErrorJson(failure);
    return entry;
}

// Compares the settings an address change can touch. Whose report it is has to be checked apart,
// as SetAddress does by identity and MAC.
bool ShowsAddressChange(const protocol::UnitInfo& report, const protocol::UnitInfo& slot) {
    return engine::SlotText(report.name) == engine::SlotText(slot.name) &&
           report.ipAddress == slot.ipAddress && report.subnetMask == slot.subnetMask &&
           report.gateway == slot.gateway;
}

}  // namespace

// Commands that treat each unit on its own go through ForEachUnit, which keeps the document and
// the exit status; the other four see to both themselves. The return after the switch is reached
// just for a value that matches no case.
ExitStatus Commands::Run() {
    switch (m_plan.command) {
        case Command::Discover:
            return Discover();
        case Command::Status:
            return ForEachUnit([this](const Target& t, Json& r) { return Status(t, r); });
        case Command::Switch:
            return ForEachUnit([this](const Target& t, Json& r) { return Switch(t, r); });
        case Command::Delays:
            return ForEachUnit([this](const Target& t, Json& r) { return Delays(t, r); });
        case Command::PowerUp:
            return ForEachUnit([this](const Target& t, Json& r) { return PowerUp(t, r); });
        case Command::Names:
            return ForEachUnit([this](const Target& t, Json& r) { return Names(t, r); });
        case Command::SetAddress:
            return SetAddress();
        case Command::Sequence:
            return Sequence();
        case Command::Watch:
            return Watch();
    }
    return ExitStatus::Usage;
}

Failure Commands::Silent(protocol::Ipv4Address address, const std::string& request) const {
    const RetryPolicy& policy = m_session.Policy();
    return Failure{ExitStatus::NoAnswer, address.ToDotted() + " did not answer the " + request +
                                             " (" + std::to_string(policy.tries) +
                                             (policy.tries == 1 ? " try" : " tries") + ", " +
                                             Seconds(policy.wait) + " apart)"};
}

// Puts the error into the document before it is emitted, so what was gathered up to the failure
// goes out together with the reason. Callers return this status and emit nothing more.
ExitStatus Commands::Finish(Json& document, const std::optional<Failure>& failure) {
    if (failure) {
        m_output.Error(*failure);
        document["error"] = Output::ErrorJson(*failure);
    }
    m_output.Emit(document);
    return failure ? failure->status : ExitStatus::Done;
}

ExitStatus Commands::Discover() {
    std::vector<protocol::UnitInfo> units = m_session.Discover(m_plan.listen, {});
    std::sort(units.begin(), units.end(),
              [](const auto& a, const auto& b) { return a.ipAddress < b.ipAddress; });
    Json document;
    document["command"] = m_plan.name;
    document["units"] = Json::array();
    std::string text = UnitTableHeader() + "\n";
    for (const protocol::UnitInfo& unit : units) {
        document["units"].push_back(UnitJson(unit));
        text += UnitTableRow(unit) + "\n";
    }
    std::optional<Failure> failure;
    if (units.empty()) {
        failure = Failure{ExitStatus::NoAnswer,
                          "no unit answered the discovery within " + Seconds(m_plan.listen)};
    } else {
        m_output.Text(text);
    }
    return Finish(document, failure);
}

// Fills targets in the order the units are typed, or by address for all units, and returns a
// failure as soon as one cannot be settled. Plain addresses need no discovery, so a target may
// lack its report unless reportsNeeded is set. On a failure the list may be half filled, so
// callers end there.
std::optional<Failure> Commands::FindTargets(bool reportsNeeded, std::vector<Target>& targets) {
    const RetryPolicy& policy = m_session.Policy();
    const auto budget = policy.wait * policy.tries;
    const bool discover = m_plan.all || reportsNeeded ||
                          std::any_of(m_plan.units.begin(), m_plan.units.end(),
                                      [](const UnitSelector& s) { return s.NeedsDiscovery(); });
    std::vector<protocol::UnitInfo> reports;
    if (discover) {
        // Every unit answers a broadcast within moments of the others: once each UNIT has an
        // answer and a whole wait has passed, a second unit of the same name would be in.
        const auto enough = [&](const std::vector<protocol::UnitInfo>& heard,
                                Clock::duration elapsed) {
            // For all units there is no telling whether another is still to come, so the whole
            // budget is used, 0.9 s for 3 tries of 0.3 s. For named units the first wait is sat
            // out in full: matches complete at 0.1 s do not end it before 0.3 s.
            if (m_plan.all || elapsed < policy.wait) {
                return false;
            }
            return std::all_of(m_plan.units.begin(), m_plan.units.end(), [&](const auto& s) {
                return std::any_of(heard.begin(), heard.end(),
                                   [&](const auto& r) { return Matches(s, r); });
            });
        };
        reports = m_session.Discover(budget, enough);
    }
    if (m_plan.all) {
        // This order is also the order of work, so a sequence over all units runs from the lowest
        // address up, whichever answered first.
        std::sort(reports.begin(), reports.end(),
                  [](const auto& a, const auto& b) { return a.ipAddress < b.ipAddress; });
        for (const protocol::UnitInfo& report : reports) {
            targets.push_back({protocol::Ipv4Address(report.ipAddress), report});
        }
        if (targets.empty()) {
            return Failure{ExitStatus::NoAnswer,
                           "no unit answered the discovery within " + Seconds(budget)};
        }
    }
    for (const UnitSelector& selector : m_plan.units) {
        if (const auto* address = std::get_if<protocol::Ipv4Address>(&selector.key)) {
            Target target{*address, std::nullopt};
            // For a typed address the report is an extra: without a discovery the list is empty,
            // no report is found and the address is used as it stands. That becomes a failure just
            // when the caller needs the report.
            const auto found = Resolve(selector, reports);
            if (const auto* report = std::get_if<protocol::UnitInfo>(&found)) {
                target.report = *report;
            } else if (reportsNeeded) {
                return Failure{ExitStatus::NoAnswer,
                               "no unit at " + selector.text + " answered the discovery"};
            }
            targets.push_back(target);
            continue;
        }
        const auto found = Resolve(selector, reports);
        if (const auto* failure = std::get_if<Failure>(&found)) {
            return *failure;
        }
        const auto& report = std::get<protocol::UnitInfo>(found);
        const protocol::Ipv4Address address(report.ipAddress);
        // This address comes from the unit's report, not from the user, so it is tested before it
        // becomes a target: a broadcast address here would send a command meant for one unit to
        // several.
        if (!protocol::IsSingleUnitAddress(address, m_session.Interfaces())) {
            return Failure{ExitStatus::Usage, "'" + selector.text + "' reports the address " +
                                                  address.ToDotted() +
                                                  ", which is not the address of one unit"};
        }
        targets.push_back({address, report});
    }
    return std::nullopt;
}

// Runs the work on each target and adds one entry per unit, in target order. If the second of
// three units is silent and the third refuses, the third's error is printed at once and the
// second's by Finish at the end; both get an error entry, and the exit status is the second's.
ExitStatus Commands::ForEachUnit(
    const std::function<std::optional<Failure>(const Target&, Json&)>& work) {
    Json document;
    document["command"] = m_plan.name;
    document["units"] = Json::array();
    std::vector<Target> targets;
    if (const auto failure = FindTargets(false, targets)) {
        return Finish(document, failure);
    }
    std::optional<Failure> first;
    for (const Target& target : targets) {
        Json result;
        if (const auto failure = work(target, result)) {
            // The others are still worth trying; the first failure is the exit status.
            if (!first) {
                first = failure;
            } else {
                m_output.Error(*failure);
            }
            // Replaces whatever the work had already put there, such as a status that was shown
            // before it turned out not to match.
            result = ErrorEntry(target.address, *failure);
        }
        document["units"].push_back(std::move(result));
    }
    return Finish(document, first);
}

// SetTarget comes first because the session's later calls carry no address: connect, names, status
// and writes go to the unit set here. Work on another unit needs an Open of its own. The names are
// returned because channels may be typed by name, and each unit has its own names.
std::variant<protocol::ChannelNames, Failure> Commands::Open(protocol::Ipv4Address address) {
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

// The address serves the message alone; the request goes to the session's present target, so Open
// must have been called for the same unit.
std::variant<StatusReply, Failure> Commands::ReadStatus(protocol::Ipv4Address address) {
    const auto reply = m_session.ReadStatus();
    if (!reply) {
        return Silent(address, "status request");
    }
    return *reply;
}

void Commands::ShowStatus(protocol::Ipv4Address address, const protocol::ChannelNames& names,
                          const StatusReply& reply, Json& result) {
    result = StatusJson(address, names, reply);
    m_output.Text(StatusText(address, names, reply));
}

std::optional<Failure> Commands::Status(const Target& target, Json& result) {
    const auto names = Open(target.address);
    if (const auto* failure = std::get_if<Failure>(&names)) {
        return *failure;
    }
    const auto reply = ReadStatus(target.address);
    if (const auto* failure = std::get_if<Failure>(&reply)) {
        return *failure;
    }
    ShowStatus(target.address, std::get<protocol::ChannelNames>(names),
               std::get<StatusReply>(reply), result);
    return std::nullopt;
}

// Returns the last status read, whether or not it shows the change, so callers test it again. The
// second read waits for the rest of kTimeToAct counted from sent: if the first read took 200 ms,
// the pause is 200 ms shorter. Where that time is already over, the zero keeps the pause from
// going negative.
std::variant<StatusReply, Failure> Commands::ReadBack(
    protocol::Ipv4Address address, Clock::time_point sent,
    const std::function<bool(const StatusReply&)>& shows) {
    auto reply = ReadStatus(address);
    if (std::holds_alternative<Failure>(reply) || shows(std::get<StatusReply>(reply))) {
        return reply;
    }
    // Not yet: the unit may still be acting on it. Asked once more when its time is up.
    m_session.Pause(std::max(Clock::duration::zero(), sent + engine::kTimeToAct - Clock::now()),
                    false);
    return ReadStatus(address);
}

std::variant<StatusReply, Failure> Commands::SwitchAndConfirm(protocol::Ipv4Address address,
                                                              int channel, bool on) {
    // A switch has no reply: the status shows whether it arrived. Switching to a state is
    // the same however often it is asked for.
    const int tries = m_session.Policy().tries;
    const auto shows = [&](const StatusReply& reply) {
        return reply.status.IsChannelOn(channel) == on;
    };
    // Up to tries requests go out, each followed by one or two status reads. A status that does
    // not come ends the loop at once, since nothing can be confirmed without it.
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

std::optional<Failure> Commands::Switch(const Target& target, Json& result) {
    const auto names = Open(target.address);
    if (const auto* failure = std::get_if<Failure>(&names)) {
        return *failure;
    }
    const auto& shown = std::get<protocol::ChannelNames>(names);
    // Resolved afresh for each unit, as a name can sit on different channels of different units.
    // The address is put before the message because ResolveChannel is not told which unit it works
    // for.
    const auto channel = ResolveChannel(m_plan.channel, shown);
    if (const auto* failure = std::get_if<Failure>(&channel)) {
        return Failure{failure->status, target.address.ToDotted() + ": " + failure->message};
    }
    const auto reply = SwitchAndConfirm(target.address, std::get<int>(channel), m_plan.on);
    if (const auto* failure = std::get_if<Failure>(&reply)) {
        return *failure;
    }
    ShowStatus(target.address, shown, std::get<StatusReply>(reply), result);
    return std::nullopt;
}

std::optional<Failure> Commands::Delays(const Target& target, Json& result) {
    const auto names = Open(target.address);
    if (const auto* failure = std::get_if<Failure>(&names)) {
        return *failure;
    }
    const auto& shown = std::get<protocol::ChannelNames>(names);
    protocol::OutputSettings reported;
    // The write carries the delays of all channels, so single changes need the present ones as a
    // base: with 1 s reported everywhere, 3=5 sends 1, 1, 5, 1, 1, 1, 1, 1. With all eight given
    // there is nothing to merge and the read is spared.
    if (!m_plan.delays.all) {
        const auto reply = ReadStatus(target.address);
        if (const auto* failure = std::get_if<Failure>(&reply)) {
            return *failure;
        }
        reported = std::get<StatusReply>(reply).settings;
    }
    const auto delays = ApplyDelays(m_plan.delays, reported, shown);
    if (const auto* failure = std::get_if<Failure>(&delays)) {
        return Failure{failure->status, target.address.ToDotted() + ": " + failure->message};
    }
    const auto& wanted = std::get<protocol::DelayEntries>(delays);
    const auto showsDelays = [&](const StatusReply& now) {
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (now.settings.delays[i].seconds != wanted[i].seconds) return false;
        }
        return true;
    };
    switch (m_session.WriteDelays(wanted)) {
        case Answer::Refused:
            return Failure{ExitStatus::Refused, target.address.ToDotted() + " refused the delays"};
        case Answer::Silent:
            return Silent(target.address, "delays");
        case Answer::Accepted:
            break;
    }
    const auto reply = ReadBack(target.address, Clock::now(), showsDelays);
    if (const auto* failure = std::get_if<Failure>(&reply)) {
        return *failure;
    }
    const StatusReply& now = std::get<StatusReply>(reply);
    // Shown before the comparison, so the user sees what the unit reports even when it differs
    // from what was asked.
    ShowStatus(target.address, shown, now, result);
    // ReadBack may hand back a status that still differs, so it is compared once more to name the
    // first channel concerned: i = 2 with 5 wanted and 2 reported gives "reports 2 s for channel
    // 3".
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (now.settings.delays[i].seconds != wanted[i].seconds) {
            return Failure{ExitStatus::Refused, target.address.ToDotted() +
                                                    " accepted the delays but reports " +
                                                    std::to_string(now.settings.delays[i].seconds) +
                                                    " s for channel " + std::to_string(i + 1)};
        }
    }
    return std::nullopt;
}

// Works like Delays but without reading the status first: the flags are built from the typed
// outputs alone, so the list replaces what the unit had instead of adding to it.
std::optional<Failure> Commands::PowerUp(const Target& target, Json& result) {
    const auto names = Open(target.address);
    if (const auto* failure = std::get_if<Failure>(&names)) {
        return *failure;
    }
    const auto& shown = std::get<protocol::ChannelNames>(names);
    const auto flags = ApplyPowerUp(m_plan.powerUp, shown);
    if (const auto* failure = std::get_if<Failure>(&flags)) {
        return Failure{failure->status, target.address.ToDotted() + ": " + failure->message};
    }
    const auto& wanted = std::get<protocol::PowerUpFlags>(flags);
    const auto showsPowerUp = [&](const StatusReply& now) {
        for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
            if (now.settings.IsPowerUpOn(channel) !=
                (wanted[static_cast<size_t>(channel - 1)] == 1)) {
                return false;
            }
        }
        return true;
    };
    switch (m_session.WritePowerUpOutputs(wanted)) {
        case Answer::Refused:
            return Failure{ExitStatus::Refused,
                           target.address.ToDotted() + " refused the power-up outputs"};
        case Answer::Silent:
            return Silent(target.address, "power-up outputs");
        case Answer::Accepted:
            break;
    }
    const auto reply = ReadBack(target.address, Clock::now(), showsPowerUp);
    if (const auto* failure = std::get_if<Failure>(&reply)) {
        return *failure;
    }
    const StatusReply& now = std::get<StatusReply>(reply);
    ShowStatus(target.address, shown, now, result);
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        if (now.settings.IsPowerUpOn(channel) != (wanted[static_cast<size_t>(channel - 1)] == 1)) {
            return Failure{ExitStatus::Refused, target.address.ToDotted() +
                                                    " accepted the power-up outputs but reports "
                                                    "output " +
                                                    std::to_string(channel) + " otherwise"};
        }
    }
    return std::nullopt;
}

std::optional<Failure> Commands::Names(const Target& target, Json& result) {
    const auto names = Open(target.address);
    if (const auto* failure = std::get_if<Failure>(&names)) {
        return *failure;
    }
    // The names are written as one block, so the changes are laid over the ones Open has just
    // read; the other channels are sent with the names they had.
    const auto block = ApplyNames(m_plan.names, std::get<protocol::ChannelNames>(names));
    if (const auto* failure = std::get_if<Failure>(&block)) {
        return Failure{failure->status, target.address.ToDotted() + ": " + failure->message};
    }
    const auto& wanted = std::get<protocol::ChannelNames>(block);
    const auto shows = [&](const protocol::ChannelNames& read) {
        for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
            if (engine::ChannelCaption(read, channel) != engine::ChannelCaption(wanted, channel)) {
                return false;
            }
        }
        return true;
    };
    // The names have no acknowledgement: reading them back shows whether they arrived.
    const int tries = m_session.Policy().tries;
    // Each attempt sends once and reads up to twice, so 3 tries mean at most 3 writes and 6 calls
    // of ReadNames. A read without a reply ends the command as Silent, not with another write.
    for (int attempt = 0; attempt < tries; ++attempt) {
        const Clock::time_point sent = Clock::now();
        m_session.SendToTarget(protocol::BuildWriteChannelNames(wanted));
        auto read = m_session.ReadNames();
        if (read && !shows(*read)) {
            // Given its time to act before the names go out again.
            m_session.Pause(
                std::max(Clock::duration::zero(), sent + engine::kTimeToAct - Clock::now()), false);
            read = m_session.ReadNames();
        }
        if (!read) {
            return Silent(target.address, "names request");
        }
        if (shows(*read)) {
            result = NamesJson(target.address, *read);
            m_output.Text(NamesText(target.address, *read));
            return std::nullopt;
        }
    }
    return Failure{ExitStatus::Refused, target.address.ToDotted() +
                                            " does not show the new names after " +
                                            std::to_string(tries) + " tries"};
}

ExitStatus Commands::SetAddress() {
    Json document;
    document["command"] = m_plan.name;
    document["units"] = Json::array();
    std::vector<Target> targets;
    if (const auto failure = FindTargets(true, targets)) {
        return Finish(document, failure);
    }
    // FindTargets, called with true, fails unless the unit's report was found, so the optional
    // holds a value here. The first target is the unit that is changed.
    const protocol::UnitInfo& report = *targets.front().report;
    // The frame is the unit's slot as the window's directory holds it, edited as its device
    // dialog edits it; the unit knows itself by the identity and MAC in it.
    protocol::UnitInfo slot{};
    engine::StoreReport(slot, report);
    const AddressChange& change = m_plan.address;
    engine::DeviceSettings edited = engine::ShowDevice(slot).settings;
    // Settings left out on the command line keep the reported value: with a new address alone, the
    // mask, gateway and name go back as they were.
    if (change.name) edited.name = *change.name;
    if (change.ip) edited.ipAddress = *change.ip;
    if (change.mask) edited.subnetMask = *change.mask;
    if (change.gateway) edited.gateway = *change.gateway;
    engine::ApplyDeviceSettings(edited, slot);

    const RetryPolicy& policy = m_session.Policy();
    // Reconfigured on its own network and no other.
    const protocol::InterfaceIndex via = m_session.ArrivalOf(report);
    // Address and name are the very things being changed, so the unit is told by its identity and
    // MAC instead.
    const auto isTheUnit = [&](const protocol::UnitInfo& r) {
        return r.identity == report.identity && r.mac == report.mac;
    };
    std::optional<protocol::UnitInfo> heard;
    // Writes and looks again up to tries times. Each look is given wait * tries, 0.9 s for 3 tries
    // of 0.3 s and so 2.7 s over three attempts, and can end early once the unit shows the new
    // settings.
    for (int attempt = 0; attempt < policy.tries; ++attempt) {
        m_session.Broadcast(protocol::BuildWriteUnitInfo(slot), via);
        const auto reports =
            m_session.Discover(policy.wait * policy.tries, [&](const auto& units, Clock::duration) {
                return std::any_of(units.begin(), units.end(), [&](const auto& r) {
                    return isTheUnit(r) && ShowsAddressChange(r, slot);
                });
            });
        const auto unit = std::find_if(reports.begin(), reports.end(), isTheUnit);
        if (unit == reports.end()) {
            continue;
        }
        // Kept across attempts: a unit heard once with its old settings counts as refusing, even
        // if later attempts hear nothing; one not heard at all counts as not answering.
        heard = *unit;
        if (ShowsAddressChange(*unit, slot)) {
            document["units"].push_back(UnitJson(*unit));
            m_output.Text(UnitTableHeader() + "\n" + UnitTableRow(*unit));
            return Finish(document, std::nullopt);
        }
    }
    const std::string who = engine::MacText(report.mac);
    if (!heard) {
        return Finish(document,
                      Failure{ExitStatus::NoAnswer, "the unit " + who +
                                                        " did not answer the discovery "
                                                        "after its new settings were sent"});
    }
    document["units"].push_back(UnitJson(*heard));
    return Finish(document, Failure{ExitStatus::Refused,
                                    "the unit " + who + " still reports " +
                                        protocol::Ipv4Address(heard->ipAddress).ToDotted() + " '" +
                                        engine::NameText(engine::SlotText(heard->name)) +
                                        "' after " + std::to_string(policy.tries) + " tries"});
}

ExitStatus Commands::Sequence() {
    m_interruption.Arm();
    Json document;
    document["command"] = m_plan.name;
    document["direction"] = m_plan.on ? "on" : "off";
    document["completed"] = false;
    document["steps"] = Json::array();
    document["stoppedAfter"] = nullptr;
    std::vector<Target> targets;
    if (const auto failure = FindTargets(false, targets)) {
        return Finish(document, failure);
    }
    std::optional<std::pair<protocol::Ipv4Address, int>> lastStep;
    const auto stoppedWhere = [&]() -> std::string {
        if (!lastStep) return "before the first step";
        return "after channel " + std::to_string(lastStep->second) + " of " +
               lastStep->first.ToDotted();
    };
    const auto stop = [&](Failure failure) {
        if (lastStep) {
            Json after;
            after["address"] = lastStep->first.ToDotted();
            after["channel"] = lastStep->second;
            document["stoppedAfter"] = std::move(after);
        }
        failure.message += " (stopped " + stoppedWhere() + ")";
        return Finish(document, failure);
    };
    // The first failure ends the whole run, so units further on are not touched when one before
    // them could not be brought to its state.
    for (const Target& target : targets) {
        const auto names = Open(target.address);
        if (const auto* failure = std::get_if<Failure>(&names)) {
            return stop(*failure);
        }
        const auto& shown = std::get<protocol::ChannelNames>(names);
        // Read once per unit: both which channels to skip and how long to wait come from this
        // snapshot, which later steps do not refresh.
        const auto first = ReadStatus(target.address);
        if (const auto* failure = std::get_if<Failure>(&first)) {
            return stop(*failure);
        }
        const StatusReply& before = std::get<StatusReply>(first);
        for (int i = 0; i < protocol::kChannelCount; ++i) {
            // Off runs the channels in reverse: i = 0 is channel 1 when switching on and channel 8
            // when switching off.
            const int channel = m_plan.on ? i + 1 : protocol::kChannelCount - i;
            Json step;
            step["address"] = target.address.ToDotted();
            step["channel"] = channel;
            step["on"] = m_plan.on;
            if (before.status.IsChannelOn(channel) == m_plan.on) {
                // Already there: no wait, nothing sent.
                step["skipped"] = true;
                step["waited"] = 0;
                document["steps"].push_back(std::move(step));
                continue;
            }
            // A delay outside what a unit may hold is taken at the nearest end of the range.
            const int32_t delay =
                std::clamp(before.settings.delays[static_cast<size_t>(channel - 1)].seconds,
                           engine::kMinDelaySeconds, engine::kMaxDelaySeconds);
            // A step length in the plan overrides the unit's delays, zero included; otherwise a
            // delay of 3 s gives 3000 ms.
            const std::chrono::milliseconds wait =
                m_plan.step ? *m_plan.step : std::chrono::milliseconds(delay * 1000);
            // The wait comes before the switch, so Ctrl+C during it leaves this channel as it was
            // and lastStep on the switch before.
            if (!m_session.Pause(wait, true)) {
                return stop(Failure{ExitStatus::Interrupted, "interrupted by Ctrl+C"});
            }
            const auto reply = SwitchAndConfirm(target.address, channel, m_plan.on);
            if (const auto* failure = std::get_if<Failure>(&reply)) {
                return stop(*failure);
            }
            lastStep = {target.address, channel};
            step["skipped"] = false;
            step["waited"] = SecondsValue(wait);
            document["steps"].push_back(std::move(step));
            m_output.Text(target.address.ToDotted() + "  channel " + std::to_string(channel) +
                          " (" + engine::NameText(engine::ChannelCaption(shown, channel)) + ") " +
                          (m_plan.on ? "on" : "off") + " after " + Seconds(wait));
        }
    }
    document["completed"] = true;
    return Finish(document, std::nullopt);
}

// Polls one unit, the first target, until Ctrl+C and reports changes as they come, one JSON object
// each. Finish is used for failures before the first poll; after that a silent unit is a state to
// report, not an error, and the watch goes on.
ExitStatus Commands::Watch() {
    m_interruption.Arm();
    std::vector<Target> targets;
    Json document;
    if (const auto failure = FindTargets(false, targets)) {
        return Finish(document, failure);
    }
    const protocol::Ipv4Address address = targets.front().address;
    const auto names = Open(address);
    if (const auto* failure = std::get_if<Failure>(&names)) {
        return Finish(document, *failure);
    }
    const auto& shown = std::get<protocol::ChannelNames>(names);
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::optional<std::array<uint8_t, protocol::kStatusPayloadSize>> last;
    int unanswered = 0;
    bool silent = false;
    Clock::time_point nextPoll = start;
    for (;;) {
        // Counted from the planned time, not from now, so small delays do not add up: a round
        // planned for 4 s that comes around at 4.02 s is followed by one at 4 s plus a period.
        // When a round has overrun by more than a period, the present time is taken and the missed
        // polls are dropped.
        nextPoll = std::max(nextPoll + engine::kPollPeriod, Clock::now());
        bool interrupted = false;
        const auto reply = m_session.PollStatus(nextPoll, interrupted);
        if (interrupted) {
            break;
        }
        if (reply) {
            unanswered = 0;
            // Reports the first status, a change in any byte, and the first reply after a silence
            // even if its bytes are the same.
            if (!last || *last != reply->bytes || silent) {
                last = reply->bytes;
                silent = false;
                Json line = StatusJson(address, shown, *reply);
                line["elapsed"] = elapsed();
                m_output.Emit(line);
                char stamp[32];
                std::snprintf(stamp, sizeof stamp, "%9.3f  ", elapsed());
                m_output.Text(stamp + StatusLine(address, *reply));
            }
        } else if (++unanswered >= m_session.Policy().tries && !silent) {
            // With 3 tries this is reached at the third miss in a row, and once per silence: the
            // flag holds further misses back until a reply clears it.
            silent = true;
            Json line;
            line["address"] = address.ToDotted();
            line["answering"] = false;
            line["elapsed"] = elapsed();
            m_output.Emit(line);
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%9.3f  ", elapsed());
            m_output.Text(stamp + address.ToDotted() + "  not answering");
        }
        // Waits out the rest of the period, or no time at all when it is already over; false means
        // Ctrl+C.
        if (!m_session.Pause(std::max(Clock::duration::zero(), nextPoll - Clock::now()), true)) {
            break;
        }
    }
    // Ctrl+C is how a watch ends.
    return ExitStatus::Done;
}

}  // namespace quarventa::cli
