#include "ServerBackEnd.h"

#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>

#include "ServerAnswers.h"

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

}  // namespace

ServerBackEnd::ServerBackEnd(HttpClient& client, const protocol::LocalInterfaces& interfaces,
                             const Interruption& interruption, RetryPolicy policy)
    : m_client(client), m_interfaces(interfaces), m_interruption(interruption), m_policy(policy) {}

Failure ServerBackEnd::Unreachable(const std::string& problem) const {
    return Failure{ExitStatus::ServerUnreachable, "the control server at " + m_client.Url().text +
                                                      " cannot be reached (" + problem + ")"};
}

Failure ServerBackEnd::FailureOf(const HttpClient::Answer& answer) const {
    return FailureOfAnswer(answer.status, answer.body, m_client.Url().text);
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
    if (m_interruption.Requested()) {
        // Its descriptor stays readable from then on.
        std::this_thread::sleep_for(length);
        return false;
    }
    pollfd fd{static_cast<int>(m_interruption.WaitHandle()), POLLIN, 0};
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
                if (!unit.at("stale").get<bool>()) heard.push_back(UnitFromJson(unit));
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
    return NamesFromStatusJson(std::get<Json>(answer));
}

std::variant<StatusReply, Failure> ServerBackEnd::ReadStatus(protocol::Ipv4Address address) {
    auto answer = Call("GET", UnitPath(address));
    if (auto* failure = std::get_if<Failure>(&answer)) return *failure;
    return StatusFromJson(std::get<Json>(answer));
}

std::variant<StatusReply, Failure> ServerBackEnd::Switch(protocol::Ipv4Address address, int channel,
                                                         bool on) {
    auto answer =
        Call("PUT", UnitPath(address) + "/channels/" + std::to_string(channel), {{"on", on}});
    if (auto* failure = std::get_if<Failure>(&answer)) return *failure;
    return StatusFromJson(std::get<Json>(answer));
}

UnitBackEnd::Written ServerBackEnd::WithStatusRead(protocol::Ipv4Address address,
                                                   std::variant<Json, Failure> answer) {
    if (auto* document = std::get_if<Json>(&answer)) {
        return {StatusFromJson(*document), std::nullopt};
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
    return NamesFromTexts(std::get<Json>(answer).at("names").get<std::vector<std::string>>());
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
        written.heard = UnitFromJson(*document);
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
        engine::JobStatus status = JobFromJson(unit, order, job);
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
    // The last state shown, none after the unit fell silent.
    std::optional<StatusReply> shown;
    const auto same = [](const std::optional<StatusReply>& a, const StatusReply& b) {
        return a && a->status == b.status && a->settings == b.settings;
    };
    const auto show = [&](const StatusReply& reply) {
        shown = reply;
        engine::Event out;
        out.kind = engine::EventKind::StatusChanged;
        out.address = unit;
        out.status = reply;
        seen(out);
    };
    // The server's engine reports a unit's state when a watch of it begins, but not to a stream
    // that joins one under way: the state read as the stream begins is the first line, as a
    // direct watch's first poll is, and the engine's first report is left out when it says the
    // same (so is the first after the stream came back).
    bool firstSeen = false;
    const auto readAndShow = [&] {
        auto status = ReadStatus(unit);
        if (auto* reply = std::get_if<StatusReply>(&status); reply && !same(shown, *reply)) {
            show(*reply);
        }
    };
    const auto handle = [&](const std::string& kind, const std::string& data) {
        if (kind == "reset") {
            // Come back too late to be told what was missed: what the unit shows now.
            return readAndShow();
        }
        const Json event = Json::parse(data, nullptr, false);
        if (!event.is_object() || event.value("address", Json()) != unit.ToDotted()) return;
        if (kind == "statusChanged" && event.contains("status")) {
            StatusReply reply;
            try {
                reply = StatusFromJson(event["status"]);
            } catch (const Json::exception&) {
                return;
            }
            if (!std::exchange(firstSeen, true) && same(shown, reply)) return;
            show(reply);
        } else if (kind == "unitSilent") {
            firstSeen = true;
            shown.reset();
            engine::Event out;
            out.kind = engine::EventKind::UnitSilent;
            out.address = unit;
            seen(out);
        }
    };
    // Server-Sent Events: lines "id: N", "event: KIND" and "data: JSON", each event ended by a
    // blank line.
    std::string pending;
    std::optional<uint64_t> lastId;
    bool heard = false;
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
                if (line.starts_with("id: ")) {
                    uint64_t id = 0;
                    const auto digits = line.substr(4);
                    const auto [stop, error] =
                        std::from_chars(digits.data(), digits.data() + digits.size(), id);
                    if (error == std::errc() && stop == digits.data() + digits.size()) lastId = id;
                }
                if (line.starts_with("event: ")) kind = line.substr(7);
                if (line.starts_with("data: ")) data += line.substr(6);
                at = eol + 1;
            }
            if (!kind.empty() && !data.empty()) {
                heard = true;
                handle(kind, data);
            }
        }
    };
    const Failure ended{ExitStatus::ServerUnreachable,
                        "the control server at " + m_client.Url().text +
                            " ended the event stream (it has stopped)"};
    const std::string target = "/api/v1/events?unit=" + unit.ToDotted();
    // A stream the server lets go (one that fell behind, say) is taken up again where it left
    // off, as a browser does; one that will not come back means the server has gone.
    constexpr int kComebacks = 3;
    for (int quiet = 0;; ++quiet) {
        const bool resumed = quiet > 0 || lastId.has_value();
        heard = false;
        pending.clear();
        const auto end = m_client.Stream(
            target, lastId,
            [&] {
                if (!resumed) readAndShow();
            },
            piece);
        if (const auto* answer = std::get_if<HttpClient::Answer>(&end)) {
            return resumed ? ended : FailureOf(*answer);
        }
        if (const auto* problem = std::get_if<std::string>(&end)) {
            return resumed ? ended : Unreachable(*problem);
        }
        if (std::get<HttpClient::StreamEnd>(end) == HttpClient::StreamEnd::Interrupted) {
            return std::nullopt;
        }
        if (heard) quiet = 0;
        if (quiet + 1 >= kComebacks) return ended;
        firstSeen = false;
    }
}

}  // namespace quarventa::cli
