#include "ServerAnswers.h"

#include <cstring>

#include "engine/UnitSelector.h"
#include "protocol/WireText.h"

namespace quarventa::cli {

using engine::Json;

namespace {

uint32_t AddressValue(const Json& text) {
    const auto address = protocol::Ipv4Address::FromDotted(text.get<std::string>());
    return address ? address->Value() : 0;
}

// The text into a field of the given size as the unit would hold it: cut, never inside a
// character, and ended by a zero byte.
void StoreText(const std::string& text, uint8_t* field, size_t size) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), protocol::CutLength(text, size - 1));
}

engine::JobState StateOf(const Json& job) {
    const std::string state = job.at("state").get<std::string>();
    if (state == "completed") return engine::JobState::Completed;
    if (state == "stopped") return engine::JobState::Stopped;
    if (state == "failed") return engine::JobState::Failed;
    return engine::JobState::Running;
}

engine::JobStep StepOf(const Json& step) {
    engine::JobStep out;
    out.channel = step.at("channel").get<int>();
    out.on = step.at("on").get<bool>();
    out.skipped = step.at("skipped").get<bool>();
    out.waited = std::chrono::milliseconds(
        static_cast<int64_t>(step.at("waitedSeconds").get<double>() * 1000 + 0.5));
    return out;
}

}  // namespace

protocol::UnitInfo UnitFromJson(const Json& unit) {
    protocol::UnitInfo info{};
    if (const auto mac = engine::ParseMac(unit.at("mac").get<std::string>())) info.mac = *mac;
    info.ipAddress = AddressValue(unit.at("address"));
    info.subnetMask = AddressValue(unit.at("mask"));
    info.gateway = AddressValue(unit.at("gateway"));
    info.idCode = unit.at("idCode").get<uint8_t>();
    StoreText(unit.at("name").get<std::string>(), info.name.data(), info.name.size());
    StoreText(unit.at("version").get<std::string>(), info.version.data(), info.version.size());
    return info;
}

engine::StatusReply StatusFromJson(const Json& status) {
    engine::StatusReply reply;
    // Only the IDs shown are sent: the first, then each one that is not zero.
    size_t at = 0;
    for (const Json& id : status.at("cascadeIds")) {
        if (at < reply.status.cascadeIds.size()) reply.status.cascadeIds[at++] = id.get<uint8_t>();
    }
    reply.status.unitId = status.at("unitId").get<uint8_t>();
    for (const Json& channel : status.at("channels")) {
        const int number = channel.at("channel").get<int>();
        if (number < 1 || number > protocol::kChannelCount) continue;
        const auto index = static_cast<size_t>(number - 1);
        reply.status.SetChannel(number, channel.at("on").get<bool>());
        reply.settings.delays[index].seconds = channel.at("delay").get<int32_t>();
        reply.settings.powerUpOn[index] = channel.at("powerUp").get<bool>() ? 1 : 0;
    }
    return reply;
}

protocol::ChannelNames NamesFromTexts(const std::vector<std::string>& texts) {
    protocol::ChannelNames names{};
    for (size_t slot = 0; slot < texts.size() && slot < protocol::kChannelCount; ++slot) {
        StoreText(texts[slot], names.Slot(slot), protocol::ChannelNames::kSlotSize);
    }
    return names;
}

protocol::ChannelNames NamesFromStatusJson(const Json& status) {
    std::vector<std::string> texts;
    for (const Json& channel : status.at("channels")) {
        texts.push_back(channel.at("name").get<std::string>());
    }
    return NamesFromTexts(texts);
}

engine::JobStatus JobFromJson(protocol::Ipv4Address unit, const engine::JobOrder& order,
                              const Json& job) {
    engine::JobStatus status;
    status.id = job.at("id").get<engine::JobId>();
    status.unit = unit;
    status.order = order;
    status.state = StateOf(job);
    for (const Json& step : job.at("steps")) status.steps.push_back(StepOf(step));
    status.stopRequested = job.at("stopRequested").get<bool>();
    if (job.at("stoppedAfter").is_number()) status.stoppedAfter = job["stoppedAfter"].get<int>();
    if (job.at("failure").is_string()) {
        engine::JobFailure failure;
        failure.message = job["failure"].get<std::string>();
        const bool refused = job.value("failureCode", Json()) == "unit-refused";
        failure.result.outcome = refused ? engine::Outcome::NotShown : engine::Outcome::Silent;
        status.failure = std::move(failure);
    }
    return status;
}

Failure FailureOfAnswer(int status, const std::string& body, const std::string& server) {
    const Json document = Json::parse(body, nullptr, false);
    const bool isError = document.is_object() && document.contains("error") &&
                         document["error"].is_object() &&
                         document["error"].value("message", Json()).is_string() &&
                         document["error"].value("code", Json()).is_string();
    if (!isError) {
        return Failure{ExitStatus::ServerUnreachable, server + " answered HTTP " +
                                                          std::to_string(status) +
                                                          ", not as the control server does"};
    }
    const std::string code = document["error"]["code"].get<std::string>();
    const std::string message = document["error"]["message"].get<std::string>();
    switch (status) {
        case 400:
        case 409:
            if (code == "unit-busy") break;
            // A bad word or a name several units hold: as the CLI says it before sending.
            return Failure{ExitStatus::Usage, message};
        case 401:
        case 403:
            return Failure{ExitStatus::Refused, "the control server at " + server +
                                                    " refused the request: " + message +
                                                    " (its token goes in --token-file or "
                                                    "QUARVENTA_TOKEN_FILE)"};
        case 404:
        case 504:
            // 404: the server has not heard the unit, which is what silence means here.
            return Failure{ExitStatus::NoAnswer, message};
        case 502:
            return Failure{ExitStatus::Refused, message};
        default:
            break;
    }
    if (code == "unit-busy") return Failure{ExitStatus::Refused, message};
    return Failure{ExitStatus::ServerUnreachable, "the control server at " + server +
                                                      " answered HTTP " + std::to_string(status) +
                                                      ": " + message};
}

}  // namespace quarventa::cli
