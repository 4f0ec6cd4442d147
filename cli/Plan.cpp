/*
 * Turns an invocation into a checked Plan, or into the first failure met. MakePlan looks the
 * command up and then passes a copy of the words to the Take helpers, which fill the plan and, for
 * on/off and a single unit, remove the word they used. The order of these calls therefore decides
 * how a word is read: on/off and the channel come off the back, a single unit off the front, and
 * the rest goes to the units or to the command's own parser.
 */
#include "Plan.h"

#include <map>

#include "protocol/UnitAddress.h"
#include "protocol/UnitInfo.h"

namespace quarventa::cli {

namespace {

// The message in TakeAddressChange spells the limit out as 31, so it has to change along with
// kTextSize.
constexpr size_t kMaxUnitNameBytes = protocol::UnitInfo::kTextSize - 1;

Failure Usage(std::string message) {
    return Failure{ExitStatus::Usage, std::move(message)};
}

std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

// Exactly one of the two must be given, `all` or at least one word. `allowed` only chooses whether
// the message mentions --all. The messages start with plan.name, so that has to be set before the
// call.
std::optional<Failure> TakeUnits(Plan& plan, const std::vector<std::string>& words, bool allowed,
                                 bool all, const protocol::LocalInterfaces& interfaces) {
    if (all && !words.empty()) {
        return Usage(plan.name + ": give UNITs or --all, not both");
    }
    if (!all && words.empty()) {
        return Usage(plan.name + (allowed ? ": give a UNIT, or --all" : ": give a UNIT"));
    }
    plan.all = all;
    for (const std::string& word : words) {
        auto selector = ParseUnitSelector(word, interfaces);
        if (auto* failure = std::get_if<Failure>(&selector)) {
            return *failure;
        }
        plan.units.push_back(std::move(std::get<UnitSelector>(selector)));
    }
    return std::nullopt;
}

// The one UNIT first, the rest for the command.
std::optional<Failure> TakeOneUnit(Plan& plan, std::vector<std::string>& words,
                                   const protocol::LocalInterfaces& interfaces) {
    if (words.empty()) {
        return Usage(plan.name + ": give a UNIT");
    }
    // Copied out before the erase, because TakeUnits wants a list and the caller goes on with the
    // words that remain.
    const std::vector<std::string> unit(words.begin(), words.begin() + 1);
    words.erase(words.begin());
    return TakeUnits(plan, unit, false, false, interfaces);
}

// Reads the last word and removes it once it has parsed, so that the caller finds the argument
// before it at the back.
std::optional<Failure> TakeOnOff(Plan& plan, std::vector<std::string>& words) {
    if (words.empty()) {
        return Usage(plan.name + ": on or off is missing");
    }
    const auto on = ParseOnOff(words.back());
    if (const auto* failure = std::get_if<Failure>(&on)) {
        return *failure;
    }
    plan.on = std::get<bool>(on);
    words.pop_back();
    return std::nullopt;
}

std::variant<protocol::Ipv4Address, Failure> ParseDotted(const char* what,
                                                         const std::string& text) {
    const auto address = protocol::Ipv4Address::FromDotted(text);
    if (!address) {
        return Usage(std::string(what) + " '" + text + "' is not an IPv4 address (a.b.c.d)");
    }
    return *address;
}

// Fills plan.address from the options, at least one of which must be given; a field whose option
// is absent is left untouched. The texts are parsed first, then the address and the mask are
// checked as values.
std::optional<Failure> TakeAddressChange(Plan& plan, const Invocation& invocation,
                                         const protocol::LocalInterfaces& interfaces) {
    AddressChange& change = plan.address;
    if (!invocation.name && !invocation.ip && !invocation.mask && !invocation.gateway) {
        return Usage("set-address: give --name, --ip, --mask or --gateway");
    }
    if (invocation.name) {
        // Counted in bytes, not characters: in UTF-8 a letter such as é takes two of them.
        if (invocation.name->size() > kMaxUnitNameBytes) {
            return Usage("the name '" + *invocation.name + "' is " +
                         std::to_string(invocation.name->size()) +
                         " bytes long: a unit's name holds at most 31");
        }
        change.name = *invocation.name;
    }
    // Ties each option to the field it fills. `into` is a reference, so what the loop stores
    // through it lands in plan.address.
    const struct {
        const char* what;
        const std::optional<std::string>& text;
        std::optional<protocol::Ipv4Address>& into;
    } fields[] = {{"--ip", invocation.ip, change.ip},
                  {"--mask", invocation.mask, change.mask},
                  {"--gateway", invocation.gateway, change.gateway}};
    for (const auto& field : fields) {
        if (!field.text) {
            continue;
        }
        auto address = ParseDotted(field.what, *field.text);
        if (const auto* failure = std::get_if<Failure>(&address)) {
            return *failure;
        }
        field.into = std::get<protocol::Ipv4Address>(address);
    }
    // A unit sent to a broadcast address, or given a mask with holes, would be lost to the
    // network it serves.
    if (change.ip && !protocol::IsSingleUnitAddress(*change.ip, interfaces)) {
        return Usage("--ip " + *invocation.ip +
                     " is not an address for one unit (broadcast, multicast or 0.0.0.0)");
    }
    if (change.mask) {
        const uint32_t inverted = ~change.mask->Value();
        if ((inverted & (inverted + 1)) != 0) {
            return Usage("--mask " + *invocation.mask +
                         " is not a subnet mask: its ones must come first, without gaps");
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<Plan, Failure> MakePlan(const Invocation& invocation,
                                     const protocol::LocalInterfaces& interfaces) {
    static const std::map<std::string, Command> commands = {{"discover", Command::Discover},
                                                            {"status", Command::Status},
                                                            {"switch", Command::Switch},
                                                            {"delays", Command::Delays},
                                                            {"power-up", Command::PowerUp},
                                                            {"names", Command::Names},
                                                            {"set-address", Command::SetAddress},
                                                            {"sequence", Command::Sequence},
                                                            {"watch", Command::Watch}};
    Plan plan;
    plan.name = invocation.command;
    const auto known = commands.find(invocation.command);
    if (known == commands.end()) {
        return Usage("unknown command '" + invocation.command + "'");
    }
    plan.command = known->second;
    plan.listen = Milliseconds(invocation.listenSeconds);
    // Without the option, plan.step keeps the value a new Plan has.
    if (invocation.stepSeconds) {
        plan.step = Milliseconds(*invocation.stepSeconds);
    }
    // A copy, because the helpers remove words as they take them and the invocation is const.
    std::vector<std::string> words = invocation.words;
    std::optional<Failure> failure;
    switch (plan.command) {
        case Command::Discover:
            if (!words.empty()) {
                failure = Usage("discover takes no UNIT ('" + words.front() + "' given)");
            }
            break;
        case Command::Status:
            failure = TakeUnits(plan, words, true, invocation.all, interfaces);
            break;
        case Command::Switch: {
            // Taken from the back, since the number of units in front varies: "A B 2 on" gives on,
            // then 2 as the channel, then A and B as units. With --all nothing may be left over
            // for the units.
            failure = TakeOnOff(plan, words);
            if (failure) break;
            if (words.empty()) {
                failure = Usage("switch: the CHANNEL is missing");
                break;
            }
            auto channel = ParseChannel(words.back());
            if (auto* f = std::get_if<Failure>(&channel)) {
                failure = *f;
                break;
            }
            plan.channel = std::get<ChannelArgument>(channel);
            words.pop_back();
            failure = TakeUnits(plan, words, true, invocation.all, interfaces);
            break;
        }
        case Command::Delays: {
            // Here the unit is taken from the front, and all the words after it go to ParseDelays.
            failure = TakeOneUnit(plan, words, interfaces);
            if (failure) break;
            auto delays = ParseDelays(words);
            if (auto* f = std::get_if<Failure>(&delays)) {
                failure = *f;
            } else {
                plan.delays = std::get<DelayPlan>(delays);
            }
            break;
        }
        case Command::PowerUp: {
            failure = TakeOneUnit(plan, words, interfaces);
            if (failure) break;
            auto outputs = ParsePowerUp(words);
            if (auto* f = std::get_if<Failure>(&outputs)) {
                failure = *f;
            } else {
                plan.powerUp = std::get<std::vector<ChannelArgument>>(outputs);
            }
            break;
        }
        case Command::Names: {
            failure = TakeOneUnit(plan, words, interfaces);
            if (failure) break;
            auto names = ParseNames(words);
            if (auto* f = std::get_if<Failure>(&names)) {
                failure = *f;
            } else {
                plan.names = std::get<NameChanges>(names);
            }
            break;
        }
        case Command::SetAddress:
            // TakeOneUnit reads only the first word and would leave a second one unnoticed, so the
            // count is checked before it. With no word at all, it reports the missing unit itself.
            if (words.size() > 1) {
                failure = Usage("set-address takes one UNIT");
                break;
            }
            failure = TakeOneUnit(plan, words, interfaces);
            if (!failure) failure = TakeAddressChange(plan, invocation, interfaces);
            break;
        case Command::Sequence:
            // No channel is taken here, so every word before on/off is read as a unit.
            failure = TakeOnOff(plan, words);
            if (!failure) failure = TakeUnits(plan, words, true, invocation.all, interfaces);
            break;
        case Command::Watch:
            if (words.size() > 1) {
                failure = Usage("watch takes one UNIT");
                break;
            }
            failure = TakeOneUnit(plan, words, interfaces);
            break;
    }
    // The failures from the switch meet here; the plan may be half filled by then and is dropped.
    if (failure) {
        return *failure;
    }
    return plan;
}

}  // namespace quarventa::cli
