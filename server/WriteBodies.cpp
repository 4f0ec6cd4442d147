#include "WriteBodies.h"

#include <array>
#include <initializer_list>

#include "engine/NameText.h"
#include "engine/SettingChecks.h"

namespace quarventa::server {

namespace {

using engine::Refusal;
using engine::RefusalKind;

Refusal Bad(std::string message) {
    return Refusal{RefusalKind::BadInput, std::move(message)};
}

// An object holding only the members named; the first it should not hold refused.
std::optional<Refusal> OnlyMembers(const Json& body, std::initializer_list<const char*> known,
                                   const std::string& shape) {
    if (!body.is_object()) {
        return Bad("the body must be a JSON object: " + shape);
    }
    for (const auto& [key, value] : body.items()) {
        bool listed = false;
        for (const char* name : known) listed = listed || key == name;
        if (!listed) {
            return Bad("unknown member '" + key + "': the body is " + shape);
        }
    }
    return std::nullopt;
}

std::optional<int64_t> WholeNumber(const Json& value) {
    if (value.is_number_integer()) {
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 5.0 is five seconds; 5.5 is not whole.
        if (number >= -1e9 && number <= 1e9 &&
            static_cast<double>(static_cast<int64_t>(number)) == number) {
            return static_cast<int64_t>(number);
        }
    }
    return std::nullopt;
}

std::string Shown(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::variant<protocol::Ipv4Address, Refusal> AddressMember(const Json& value, const char* what) {
    if (!value.is_string()) {
        return engine::NotAnAddress(what, Shown(value));
    }
    const std::string text = value.get<std::string>();
    const auto address = protocol::Ipv4Address::FromDotted(text);
    if (!address) {
        return engine::NotAnAddress(what, text);
    }
    return *address;
}

}  // namespace

std::variant<Json, Refusal> ParseBody(const std::string& text) {
    Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded()) {
        return Bad("the body is not valid JSON");
    }
    return body;
}

std::variant<bool, Refusal> SwitchBody(const Json& body) {
    const std::string shape = R"({"on": true|false})";
    if (auto refusal = OnlyMembers(body, {"on"}, shape)) return *refusal;
    if (!body.contains("on") || !body["on"].is_boolean()) {
        return Bad("say whether the channel is to be on: " + shape);
    }
    return body["on"].get<bool>();
}

std::variant<protocol::DelayEntries, Refusal> DelaysBody(const Json& body) {
    const std::string shape = R"({"delays": [eight whole numbers of seconds, channel 1 first]})";
    if (auto refusal = OnlyMembers(body, {"delays"}, shape)) return *refusal;
    if (!body.contains("delays") || !body["delays"].is_array() ||
        body["delays"].size() != protocol::kChannelCount) {
        return Bad("give the eight delays: " + shape);
    }
    protocol::DelayEntries delays{};
    for (size_t i = 0; i < delays.size(); ++i) {
        const Json& value = body["delays"][i];
        const std::string channel = std::to_string(i + 1);
        const auto seconds = WholeNumber(value);
        if (!seconds) {
            return Bad("delay '" + Shown(value) + "' for channel " + channel +
                       " is not a whole number of seconds");
        }
        if (auto refusal = engine::CheckDelay(*seconds, channel)) return *refusal;
        delays[i].seconds = static_cast<int32_t>(*seconds);
    }
    return delays;
}

std::variant<protocol::PowerUpFlags, Refusal> PowerUpBody(const Json& body) {
    const std::string shape =
        R"({"channels": [the channels that come on at power-up, 1 to 8; the others do not]})";
    if (auto refusal = OnlyMembers(body, {"channels"}, shape)) return *refusal;
    if (!body.contains("channels") || !body["channels"].is_array()) {
        return Bad("give the power-up outputs: " + shape);
    }
    protocol::PowerUpFlags flags{};
    for (const Json& value : body["channels"]) {
        const auto number = WholeNumber(value);
        if (auto refusal = engine::CheckChannelNumber(number.value_or(0), Shown(value))) {
            return *refusal;
        }
        const auto index = static_cast<size_t>(*number - 1);
        if (flags[index] == 1) {
            return Bad("power-up: channel " + std::to_string(*number) + " is given twice");
        }
        flags[index] = 1;
    }
    return flags;
}

std::variant<protocol::ChannelNames, Refusal> NamesBody(const Json& body,
                                                        const protocol::ChannelNames& current) {
    const std::string shape = R"({"names": [eight texts, channel 1 first]})";
    if (auto refusal = OnlyMembers(body, {"names"}, shape)) return *refusal;
    if (!body.contains("names") || !body["names"].is_array() ||
        body["names"].size() != protocol::kChannelCount) {
        return Bad("give the eight names: " + shape);
    }
    protocol::ChannelNames names = current;
    for (size_t i = 0; i < protocol::kChannelCount; ++i) {
        const Json& value = body["names"][i];
        const std::string channel = std::to_string(i + 1);
        if (!value.is_string()) {
            return Bad("the name for channel " + channel + " must be a text");
        }
        const std::string text = value.get<std::string>();
        if (auto refusal = engine::CheckChannelName(text, channel)) return *refusal;
        engine::StoreName({names.Slot(i), protocol::ChannelNames::kSlotSize},
                          engine::NameBytes(text, current.SlotText(i)), engine::AfterName::Zeroed);
    }
    return names;
}

namespace {

// A wait in seconds, 0 to 300 as a delay is, to the millisecond.
std::variant<std::chrono::milliseconds, Refusal> Wait(const Json& value, const std::string& what) {
    if (!value.is_number()) {
        return Bad(what + " '" + Shown(value) + "' is not a number of seconds");
    }
    const double seconds = value.get<double>();
    if (!(seconds >= 0 && seconds <= 300)) {
        return Bad(what + " " + Shown(value) + " s is out of range: 0 to 300 s");
    }
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000 + 0.5));
}

}  // namespace

std::variant<engine::JobOrder, Refusal> SequenceBody(const Json& body) {
    const std::string shape =
        R"({"direction": "on"|"off", "step": seconds, or no step for the unit's own delays})";
    if (auto refusal = OnlyMembers(body, {"direction", "step"}, shape)) return *refusal;
    if (!body.contains("direction") || !body["direction"].is_string() ||
        (body["direction"] != "on" && body["direction"] != "off")) {
        return Bad("say which way the sequence goes: " + shape);
    }
    std::optional<std::chrono::milliseconds> step;
    if (body.contains("step") && !body["step"].is_null()) {
        auto wait = Wait(body["step"], "step");
        if (auto* refusal = std::get_if<Refusal>(&wait)) return *refusal;
        step = std::get<std::chrono::milliseconds>(wait);
    }
    return engine::SequenceJob(body["direction"] == "on", step);
}

std::variant<engine::JobOrder, Refusal> CycleBody(const Json& body, int channel) {
    const std::string shape = R"({"off_seconds": how long the channel stays off, 0 to 300})";
    if (auto refusal = OnlyMembers(body, {"off_seconds"}, shape)) return *refusal;
    if (!body.contains("off_seconds")) {
        return Bad("say how long the channel stays off: " + shape);
    }
    auto wait = Wait(body["off_seconds"], "off_seconds");
    if (auto* refusal = std::get_if<Refusal>(&wait)) return *refusal;
    return engine::CycleJob(channel, std::get<std::chrono::milliseconds>(wait));
}

std::variant<NetworkChange, Refusal> NetworkBody(const Json& body,
                                                 const protocol::LocalInterfaces& interfaces) {
    const std::string shape =
        R"({"name": text, "address": "a.b.c.d", "mask": "a.b.c.d", "gateway": "a.b.c.d"}, one or more)";
    if (auto refusal = OnlyMembers(body, {"name", "address", "mask", "gateway"}, shape)) {
        return *refusal;
    }
    if (body.empty()) {
        return Bad("give the name, address, mask or gateway: " + shape);
    }
    NetworkChange change;
    if (body.contains("name")) {
        if (!body["name"].is_string()) return Bad("the unit's name must be a text");
        change.name = body["name"].get<std::string>();
        if (auto refusal = engine::CheckUnitName(*change.name)) return *refusal;
    }
    struct Field {
        const char* what;
        std::optional<protocol::Ipv4Address>& into;
    };
    for (Field field : {Field{"address", change.address}, Field{"mask", change.mask},
                        Field{"gateway", change.gateway}}) {
        if (!body.contains(field.what)) continue;
        auto address = AddressMember(body[field.what], field.what);
        if (auto* refusal = std::get_if<Refusal>(&address)) return *refusal;
        field.into = std::get<protocol::Ipv4Address>(address);
    }
    if (change.address) {
        if (auto refusal = engine::CheckUnitAddress("address", body["address"].get<std::string>(),
                                                    *change.address, interfaces)) {
            return *refusal;
        }
    }
    if (change.mask) {
        if (auto refusal =
                engine::CheckSubnetMask("mask", body["mask"].get<std::string>(), *change.mask)) {
            return *refusal;
        }
    }
    return change;
}

}  // namespace quarventa::server
