#include "Arguments.h"

#include <charconv>

#include "engine/DelayRange.h"
#include "engine/NameText.h"
#include "engine/SettingChecks.h"
#include "engine/UnitReplies.h"
#include "engine/WholeNumber.h"

namespace quarventa::cli {

namespace {

Failure Usage(std::string message) {
    return Failure{ExitStatus::Usage, std::move(message)};
}

// Signs and spaces are not digits, so "-1" and "+3" are taken for channel names by ParseChannel.
// Empty text is not a number either.
bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// CH=VALUE, split at the first '='.
std::optional<std::pair<std::string_view, std::string_view>> SplitPair(std::string_view word) {
    // Later '=' signs stay in the value: "3=a=b" gives "3" and "a=b". Both parts are views into
    // word and are valid only as long as it is.
    const size_t at = word.find('=');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{word.substr(0, at), word.substr(at + 1)};
}

std::variant<int32_t, Failure> ParseDelay(std::string_view text, std::string_view channel) {
    int32_t seconds = 0;
    if (!engine::ParseWholeNumber(text, seconds)) {
        return Usage("delay '" + std::string(text) + "' for channel " + std::string(channel) +
                     " is not a whole number of seconds");
    }
    if (auto refusal = engine::CheckDelay(seconds, channel)) {
        return ToFailure(*refusal);
    }
    return seconds;
}

}  // namespace

std::variant<ChannelArgument, Failure> ParseChannel(std::string_view text) {
    if (text.empty()) {
        return Usage("a CHANNEL is 1 to 8 or a channel name, not empty");
    }
    if (!IsDigits(text)) {
        return ChannelArgument{std::string(text), 0};
    }
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        number = 0;
    }
    if (auto refusal = engine::CheckChannelNumber(number, text)) {
        return ToFailure(*refusal);
    }
    return ChannelArgument{std::string(text), number};
}

// A number passes straight through. A name is compared with the captions as decoded for display
// and must match exactly one of them.
std::variant<int, Failure> ResolveChannel(const ChannelArgument& channelArg,
                                          const protocol::ChannelNames& names) {
    if (channelArg.number != 0) {
        return channelArg.number;
    }
    // All matches are collected instead of stopping at the first, so a name shared by several
    // channels is refused and the message can list them, as in "2, 5".
    std::vector<int> matches;
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        if (engine::NameText(engine::ChannelCaption(names, channel)) == channelArg.text) {
            matches.push_back(channel);
        }
    }
    if (matches.size() == 1) {
        return matches.front();
    }
    if (matches.empty()) {
        return Usage("the unit has no channel named '" + channelArg.text + "'");
    }
    std::string list;
    for (const int channel : matches) {
        list += (list.empty() ? "" : ", ") + std::to_string(channel);
    }
    return Usage("channels " + list + " are all named '" + channelArg.text + "': give the number");
}

// Only the exact lower-case words are accepted; "ON" is refused.
std::variant<bool, Failure> ParseOnOff(std::string_view text) {
    if (text == "on" || text == "off") {
        return text == "on";
    }
    return Usage("'" + std::string(text) + "' is neither on nor off");
}

std::variant<DelayPlan, Failure> ParseDelays(const std::vector<std::string>& words) {
    DelayPlan plan;
    if (words.empty()) {
        return Usage("delays: a delay (CH=SECONDS, or all eight) is missing");
    }
    const bool pairs = SplitPair(words.front()).has_value();
    if (!pairs) {
        if (words.size() != protocol::kChannelCount) {
            return Usage("delays: give all eight delays, or CH=SECONDS pairs (" +
                         std::to_string(words.size()) + " values given)");
        }
        std::array<int32_t, protocol::kChannelCount> all{};
        for (size_t i = 0; i < all.size(); ++i) {
            if (SplitPair(words[i])) {
                return Usage("delays: give either eight values or CH=SECONDS pairs, not both");
            }
            const auto seconds = ParseDelay(words[i], std::to_string(i + 1));
            if (const auto* failure = std::get_if<Failure>(&seconds)) {
                return *failure;
            }
            all[i] = std::get<int32_t>(seconds);
        }
        plan.all = all;
        return plan;
    }
    for (const std::string& word : words) {
        const auto pair = SplitPair(word);
        if (!pair) {
            return Usage("delays: '" + word + "' is no CH=SECONDS pair");
        }
        const auto channel = ParseChannel(pair->first);
        if (const auto* failure = std::get_if<Failure>(&channel)) {
            return *failure;
        }
        const auto seconds = ParseDelay(pair->second, pair->first);
        if (const auto* failure = std::get_if<Failure>(&seconds)) {
            return *failure;
        }
        plan.changes.emplace_back(std::get<ChannelArgument>(channel), std::get<int32_t>(seconds));
    }
    return plan;
}

// The result has a delay for all eight channels. With "3=10", index 2 becomes 10 and the other
// seven are copied from what the unit reported. A plan with all set uses neither reported nor
// names.
std::variant<protocol::DelayEntries, Failure> ApplyDelays(const DelayPlan& plan,
                                                          const protocol::OutputSettings& reported,
                                                          const protocol::ChannelNames& names) {
    protocol::DelayEntries delays{};
    if (plan.all) {
        for (size_t i = 0; i < delays.size(); ++i) {
            delays[i].seconds = (*plan.all)[i];
        }
        return delays;
    }
    // Marks the channels the user set. It serves both to refuse duplicates and to choose which
    // delays are filled from the report, as a delay of 0 is valid and cannot mean "not given".
    std::array<bool, protocol::kChannelCount> given{};
    for (const auto& [channelArg, seconds] : plan.changes) {
        const auto channel = ResolveChannel(channelArg, names);
        if (const auto* failure = std::get_if<Failure>(&channel)) {
            return *failure;
        }
        const auto index = static_cast<size_t>(std::get<int>(channel) - 1);
        if (given[index]) {
            return Usage("delays: channel " + std::to_string(index + 1) + " is given twice");
        }
        given[index] = true;
        delays[index].seconds = seconds;
    }
    for (size_t i = 0; i < delays.size(); ++i) {
        if (given[i]) {
            continue;
        }
        // What the unit reports goes back unchanged, but never a delay the window would refuse.
        const int32_t kept = reported.delays[i].seconds;
        // Only channels left out are checked. If the unit reports 400 s for channel 4, "3=10" is
        // refused but "3=10 4=300" goes through.
        if (!engine::IsDelayInRange(kept)) {
            return Usage("the unit reports " + std::to_string(kept) + " s for channel " +
                         std::to_string(i + 1) +
                         ", outside 0 to 300 s: give that delay too, or all eight");
        }
        delays[i].seconds = kept;
    }
    return delays;
}

std::variant<std::vector<ChannelArgument>, Failure> ParsePowerUp(
    const std::vector<std::string>& words) {
    if (words.empty()) {
        return Usage("power-up: a CHANNEL to come on (or none) is missing");
    }
    std::vector<ChannelArgument> outputs;
    if (words.size() == 1 && words.front() == "none") {
        return outputs;
    }
    for (const std::string& word : words) {
        const auto channel = ParseChannel(word);
        if (const auto* failure = std::get_if<Failure>(&channel)) {
            return *failure;
        }
        outputs.push_back(std::get<ChannelArgument>(channel));
    }
    return outputs;
}

std::variant<protocol::PowerUpFlags, Failure> ApplyPowerUp(
    const std::vector<ChannelArgument>& outputs, const protocol::ChannelNames& names) {
    // Starts with all flags at 0, so an output not listed is switched off at power-up and not left
    // as it was; an empty list clears all eight. Listing a channel twice only sets the same flag
    // again.
    protocol::PowerUpFlags flags{};
    for (const ChannelArgument& channelArg : outputs) {
        const auto channel = ResolveChannel(channelArg, names);
        if (const auto* failure = std::get_if<Failure>(&channel)) {
            return *failure;
        }
        flags[static_cast<size_t>(std::get<int>(channel) - 1)] = 1;
    }
    return flags;
}

std::variant<NameChanges, Failure> ParseNames(const std::vector<std::string>& words) {
    if (words.empty()) {
        return Usage("names: a CH=NAME pair is missing");
    }
    NameChanges changes;
    for (const std::string& word : words) {
        const auto pair = SplitPair(word);
        if (!pair) {
            return Usage("names: '" + word + "' is no CH=NAME pair");
        }
        const auto channel = ParseChannel(pair->first);
        if (const auto* failure = std::get_if<Failure>(&channel)) {
            return *failure;
        }
        if (auto refusal = engine::CheckChannelName(pair->second, pair->first)) {
            return ToFailure(*refusal);
        }
        changes.emplace_back(std::get<ChannelArgument>(channel), std::string(pair->second));
    }
    return changes;
}

std::variant<protocol::ChannelNames, Failure> ApplyNames(const NameChanges& changes,
                                                         const protocol::ChannelNames& current) {
    // Starting from a copy keeps the names of channels that are not mentioned.
    protocol::ChannelNames names = current;
    std::array<bool, protocol::kChannelCount> given{};
    for (const auto& [channelArg, name] : changes) {
        // A channel named by its old name is looked up before any of the renames.
        const auto channel = ResolveChannel(channelArg, current);
        if (const auto* failure = std::get_if<Failure>(&channel)) {
            return *failure;
        }
        const size_t index = protocol::ChannelSlot(std::get<int>(channel));
        // Checked on the resolved slot, so giving one channel by number and again by name is also
        // caught.
        if (given[index]) {
            return Usage("names: channel " + std::to_string(index + 1) + " is given twice");
        }
        given[index] = true;
        engine::StoreName({names.Slot(index), protocol::ChannelNames::kSlotSize},
                          engine::NameBytes(name, current.SlotText(index)),
                          engine::AfterName::Zeroed);
    }
    return names;
}

}  // namespace quarventa::cli
