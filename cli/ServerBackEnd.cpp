#include "ServerBackEnd.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/UnitSelector.h"
#include "protocol/WireText.h"

namespace quarventa::cli {

namespace {

using Json = engine::Json;

// A request that reads a unit runs the server's tries at each step (connect, names, status):
// long before this it has its answer.
constexpr std::chrono::seconds kAnswerTime{120};
// How often the units heard and a running job are looked at again.
constexpr std::chrono::milliseconds kLookAgain{50};

std::string UnitPath(protocol::Ipv4Address address) {
    return "/api/v1/units/" + address.ToDotted();
}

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

protocol::UnitInfo UnitOf(const Json& unit) {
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

// A status as the API shows it (the channels' names left out or not).
StatusReply StatusOf(const Json& status) {
    StatusReply reply;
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

protocol::ChannelNames NamesOf(const std::vector<std::string>& texts) {
    protocol::ChannelNames names{};
    for (size_t slot = 0; slot < texts.size() && slot < protocol::kChannelCount; ++slot) {
        StoreText(texts[slot], names.Slot(slot), protocol::ChannelNames::kSlotSize);
    }
    return names;
}

protocol::ChannelNames NamesOfStatus(const Json& status) {
    std::vector<std::string> texts;
    for (const Json& channel : status.at("channels")) {
        texts.push_back(channel.at("name").get<std::string>());
    }
    return NamesOf(texts);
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

engine::JobStatus JobOf(protocol::Ipv4Address unit, const engine::JobOrder& order,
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

}  // namespace

ServerBackEnd::ServerBackEnd(HttpClient& client, const protocol::LocalInterfaces& interfaces,
                             const Interruption& interruption, RetryPolicy policy)
    : m_client(client), m_interfaces(interfaces), m_interruption(interruption), m_policy(policy) {}

Failure ServerBackEnd::Unreachable(const std::string& problem) const {
    return Failure{ExitStatus::ServerUnreachable, "the control server at " + m_client.Url().text +
                                                      " cannot be reached (" + problem + ")"};
}

Failure ServerBackEnd::FailureOf(const HttpClient::Answer& answer) const {
    const Json document = Json::parse(answer.body, nullptr, false);
    const bool isError = document.is_object() && document.contains("error") &&
                         document["error"].is_object() &&
                         document["error"].value("message", Json()).is_string() &&
                         document["error"].value("code", Json()).is_string();
    if (!isError) {
        return Failure{ExitStatus::ServerUnreachable, m_client.Url().text + " answered HTTP " +
                                                          std::to_string(answer.status) +
                                                          ", not as the control server does"};
    }
    const std::string code = document["error"]["code"].get<std::string>();
    const std::string message = document["error"]["message"].get<std::string>();
    switch (answer.status) {
        case 400:
        case 409:
            if (code == "unit-busy") break;
            // A bad word or a name several units hold: as the CLI says it before sending.
            return Failure{ExitStatus::Usage, message};
        case 401:
        case 403:
            return Failure{ExitStatus::Refused, "the control server at " + m_client.Url().text +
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
    return Failure{ExitStatus::ServerUnreachable,
                   "the control server at " + m_client.Url().text + " answered HTTP " +
                       std::to_string(answer.status) + ": " + message};
}

std::variant<Json, Failure> ServerBackEnd::Call(std::string_view method, const std::string& target,
                                                const Json& body) {
    const auto answer =
        m_client.Send(method, target, body.is_null() ? "" : engine::Dump(body), kAnswerTime);
    if (const auto* problem = std::get_if<std::string>(&answer)) {
        return Unreachable(*problem);
    }
    const auto& got = std::get<HttpClient::Answer>(answer);
    if (got.status < 200 || got.status > 299) {
        return FailureOf(got);
    }
    Json document = Json::parse(got.body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return Failure{ExitStatus::ServerUnreachable, m_client.Url().text + " answered HTTP " +
                                                          std::to_string(got.status) +
                                                          ", not as the control server does"};
    }
    return document;
}

std::optional<Failure> ServerBackEnd::Probe() {
    auto answer = Call("GET", "/api/v1/units");
    if (auto* failure = std::get_if<Failure>(&answer)) return *failure;
    if (!std::get<Json>(answer).value("units", Json()).is_array()) {
        return Failure{ExitStatus::ServerUnreachable,
                       m_client.Url().text + " answered, but not as the control server does"};
    }
    return std::nullopt;
}

bool ServerBackEnd::Pause(std::chrono::milliseconds length) const {
    pollfd fd{m_interruption.Fd(), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(length.count()));
    return !m_interruption.Requested();
}

std::variant<std::vector<protocol::UnitInfo>, Failure> ServerBackEnd::Discover(
    Clock::duration listen, const Enough& enough) {
    // The server sends the discovery all the time: a unit that answers is one it does not
    // count as stale.
    const Clock::time_point start = Clock::now();
    for (;;) {
        auto answer = Call("GET", "/api/v1/units");
        if (auto* failure = std::get_if<Failure>(&answer)) return *failure;
        std::vector<protocol::UnitInfo> heard;
        try {
            for (const Json& unit : std::get<Json>(answer).at("units")) {
                if (!unit.at("stale").get<bool>()) heard.push_back(UnitOf(unit));
            }
        } catch (const Json::exception&) {
            return Failure{ExitStatus::ServerUnreachable,
                           m_client.Url().text +
                               " listed the units, but not as the control "
                               "server does"};
        }
        const Clock::duration elapsed = Clock::now() - start;
        if (elapsed >= listen || (enough && enough(heard, elapsed))) return heard;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(listen - elapsed);
        std::this_thread::sleep_for(std::min(kLookAgain * 2, left + std::chrono::milliseconds(1)));
    }
}

std::variant<protocol::ChannelNames, Failure> ServerBackEnd::Open(protocol::Ipv4Address address) {
    // The server connects and reads the names before it reads the status.
    auto answer = Call("GET", UnitPath(address));
    if (auto* failure = std::get_if<Failure>(&answer)) return *failure;
    return NamesOfStatus(std::get<Json>(answer));
}

std::variant<StatusReply, Failure> ServerBackEnd::ReadStatus(protocol::Ipv4Address address) {
    auto answer = Call("GET", UnitPath(address));
    if (auto* failure = std::get_if<Failure>(&answer)) return *failure;
    return StatusOf(std::get<Json>(answer));
}

std::variant<StatusReply, Failure> ServerBackEnd::Switch(protocol::Ipv4Address address, int channel,
                                                         bool on) {
    auto answer =
        Call("PUT", UnitPath(address) + "/channels/" + std::to_string(channel), {{"on", on}});
    if (auto* failure = std::get_if<Failure>(&answer)) return *failure;
    return StatusOf(std::get<Json>(answer));
}

UnitBackEnd::Written ServerBackEnd::WithStatusRead(protocol::Ipv4Address address,
                                                   std::variant<Json, Failure> answer) {
    if (auto* document = std::get_if<Json>(&answer)) {
        return {StatusOf(*document), std::nullopt};
    }
    Written written{std::nullopt, std::get<Failure>(answer)};
    // A change the unit does not show still says what it reports instead, as directly.
    if (written.failure->status == ExitStatus::Refused) {
        auto status = ReadStatus(address);
        if (auto* reply = std::get_if<StatusReply>(&status)) written.reply = *reply;
    }
    return written;
}

UnitBackEnd::Written ServerBackEnd::WriteDelays(protocol::Ipv4Address address,
                                                const protocol::DelayEntries& wanted) {
    Json delays = Json::array();
    for (const protocol::DelayEntry& entry : wanted) delays.push_back(entry.seconds);
    return WithStatusRead(address,
                          Call("PUT", UnitPath(address) + "/delays", {{"delays", delays}}));
}

UnitBackEnd::Written ServerBackEnd::WritePowerUp(protocol::Ipv4Address address,
                                                 const protocol::PowerUpFlags& wanted) {
    Json channels = Json::array();
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        if (wanted[static_cast<size_t>(channel - 1)] == 1) channels.push_back(channel);
    }
    return WithStatusRead(address,
                          Call("PUT", UnitPath(address) + "/power-up", {{"channels", channels}}));
}

std::variant<protocol::ChannelNames, Failure> ServerBackEnd::WriteNames(
    protocol::Ipv4Address address, const protocol::ChannelNames& wanted) {
    Json texts = Json::array();
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        texts.push_back(std::string(wanted.SlotText(protocol::ChannelSlot(channel))));
    }
    auto answer = Call("PUT", UnitPath(address) + "/names", {{"names", texts}});
    if (auto* failure = std::get_if<Failure>(&answer)) return *failure;
    return NamesOf(std::get<Json>(answer).at("names").get<std::vector<std::string>>());
}

UnitBackEnd::NetworkWritten ServerBackEnd::WriteNetwork(const protocol::UnitInfo& report,
                                                        const AddressChange& change) {
    Json body = Json::object();
    if (change.name) body["name"] = *change.name;
    if (change.address) body["address"] = change.address->ToDotted();
    if (change.mask) body["mask"] = change.mask->ToDotted();
    if (change.gateway) body["gateway"] = change.gateway->ToDotted();
    auto answer = Call("PUT", UnitPath(protocol::Ipv4Address(report.ipAddress)) + "/network", body);
    NetworkWritten written;
    if (auto* document = std::get_if<Json>(&answer)) {
        written.heard = UnitOf(*document);
        return written;
    }
    written.failure = std::get<Failure>(answer);
    if (written.failure->status == ExitStatus::Refused) {
        // As directly: what the unit reports instead of the change.
        auto heard = Discover(std::chrono::milliseconds(0), {});
        if (auto* units = std::get_if<std::vector<protocol::UnitInfo>>(&heard)) {
            const auto unit = std::find_if(units->begin(), units->end(),
                                           [&](const auto& u) { return u.mac == report.mac; });
            if (unit != units->end()) written.heard = *unit;
        }
    }
    return written;
}

std::variant<engine::JobStatus, Failure> ServerBackEnd::RunJob(protocol::Ipv4Address unit,
                                                               const engine::JobOrder& order,
                                                               const engine::JobObserver& seen) {
    Json body;
    body["direction"] = order.on ? "on" : "off";
    if (order.step) body["step"] = static_cast<double>(order.step->count()) / 1000;
    auto answer = Call("POST", UnitPath(unit) + "/sequence", body);
    if (auto* failure = std::get_if<Failure>(&answer)) {
        if (failure->message.find("has a job running") != std::string::npos) {
            // The server names the job; the message is the one given directly.
            return Failure{ExitStatus::Refused, unit.ToDotted() + " has a job running"};
        }
        return *failure;
    }
    try {
        return Follow(unit, order, std::move(std::get<Json>(answer)), seen);
    } catch (const Json::exception&) {
        return Failure{ExitStatus::ServerUnreachable,
                       m_client.Url().text +
                           " reported the job, but not as the control server "
                           "does"};
    }
}

std::variant<engine::JobStatus, Failure> ServerBackEnd::Follow(protocol::Ipv4Address unit,
                                                               const engine::JobOrder& order,
                                                               Json job,
                                                               const engine::JobObserver& seen) {
    const std::string path = job.at("url").get<std::string>();
    size_t told = 0;
    bool stopAsked = false;
    for (;;) {
        engine::JobStatus status = JobOf(unit, order, job);
        for (; told < status.steps.size(); ++told) {
            if (!seen) continue;
            engine::JobReport report;
            report.job = status.id;
            report.unit = unit;
            report.step = status.steps[told];
            seen(report);
        }
        if (status.state != engine::JobState::Running) {
            return status;
        }
        const bool interrupted = !Pause(kLookAgain);
        if (interrupted && !stopAsked) {
            // Answered once the job has stopped between two steps.
            stopAsked = true;
            auto stopped = Call("DELETE", path);
            if (auto* document = std::get_if<Json>(&stopped)) {
                job = std::move(*document);
                continue;
            }
            // It ended on its own meanwhile (409): read it as it ended.
        }
        auto now = Call("GET", path);
        if (auto* failure = std::get_if<Failure>(&now)) return *failure;
        job = std::move(std::get<Json>(now));
    }
}

std::optional<Failure> ServerBackEnd::WatchUntilInterrupted(
    protocol::Ipv4Address unit, const std::function<void(const engine::Event&)>& seen) {
    std::string pending;
    const auto handle = [&](const std::string& kind, const std::string& data) {
        const Json event = Json::parse(data, nullptr, false);
        if (!event.is_object() || event.value("address", Json()) != unit.ToDotted()) return;
        engine::Event out;
        out.address = unit;
        if (kind == "statusChanged" && event.contains("status")) {
            out.kind = engine::EventKind::StatusChanged;
            try {
                out.status = StatusOf(event["status"]);
            } catch (const Json::exception&) {
                return;
            }
        } else if (kind == "unitSilent") {
            out.kind = engine::EventKind::UnitSilent;
        } else {
            return;
        }
        seen(out);
    };
    // Server-Sent Events: lines "event: KIND" and "data: JSON", an event ended by a blank line.
    const auto piece = [&](std::string_view text) {
        pending.append(text);
        for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
            const std::string block = pending.substr(0, end);
            pending.erase(0, end + 2);
            std::string kind;
            std::string data;
            size_t at = 0;
            while (at <= block.size()) {
                const size_t eol = std::min(block.find('\n', at), block.size());
                const std::string_view line(block.data() + at, eol - at);
                if (line.starts_with("event: ")) kind = line.substr(7);
                if (line.starts_with("data: ")) data += line.substr(6);
                at = eol + 1;
            }
            if (!kind.empty() && !data.empty()) handle(kind, data);
        }
    };
    const auto end = m_client.Stream("/api/v1/events?unit=" + unit.ToDotted(), piece);
    if (const auto* answer = std::get_if<HttpClient::Answer>(&end)) return FailureOf(*answer);
    if (const auto* problem = std::get_if<std::string>(&end)) return Unreachable(*problem);
    if (std::get<HttpClient::StreamEnd>(end) == HttpClient::StreamEnd::Closed) {
        return Failure{ExitStatus::ServerUnreachable,
                       "the control server at " + m_client.Url().text +
                           " ended the event stream (it has stopped)"};
    }
    return std::nullopt;
}

}  // namespace quarventa::cli
