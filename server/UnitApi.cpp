#include "UnitApi.h"

#include <net/if.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "JobJson.h"
#include "OpenApiDocument.h"
#include "engine/DeviceEdit.h"
#include "engine/NameText.h"
#include "engine/ProcedureRefusals.h"
#include "engine/SettingChecks.h"
#include "engine/UnitRecord.h"
#include "engine/UnitSelector.h"
#include "protocol/HexDigits.h"

namespace quarventa::server {

namespace {

using engine::Refusal;
using engine::RefusalKind;
using engine::RequestKind;

ApiResponse NotFound(const std::string& what) {
    return ErrorResponse(404, "not-found", what);
}

ApiResponse NotAllowed(const std::string& allowed) {
    ApiResponse response =
        ErrorResponse(405, "method-not-allowed", "this path takes " + allowed + " only");
    response.headers.emplace_back("Allow", allowed);
    return response;
}

std::string IdentityText(const std::array<uint8_t, 12>& identity) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : identity) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::string InterfaceName(protocol::InterfaceIndex index) {
    char name[IF_NAMESIZE] = {};
    if (index != protocol::kAnyInterface && if_indextoname(index, name)) {
        return name;
    }
    return "";
}

std::vector<protocol::UnitInfo> UnitsHeard(const engine::UnitRegistry& registry) {
    std::vector<protocol::UnitInfo> units;
    for (int slot = 0; slot < static_cast<int>(registry.Capacity()); ++slot) {
        if (registry.InUse(slot)) units.push_back(registry.Record(slot));
    }
    return units;
}

bool ShowsNetworkChange(const protocol::UnitInfo& report, const protocol::UnitInfo& slot) {
    return engine::SlotText(report.name) == engine::SlotText(slot.name) &&
           report.ipAddress == slot.ipAddress && report.subnetMask == slot.subnetMask &&
           report.gateway == slot.gateway;
}

engine::Request Make(RequestKind kind) {
    engine::Request request;
    request.kind = kind;
    return request;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        out += c;
    }
    return out;
}

}  // namespace

ApiResponse RefusalResponse(const Refusal& refusal) {
    switch (refusal.kind) {
        case RefusalKind::BadInput:
            return ErrorResponse(400, "bad-input", refusal.message);
        case RefusalKind::Ambiguous:
            return ErrorResponse(409, "ambiguous", refusal.message);
        case RefusalKind::NoAnswer:
            return ErrorResponse(504, "unit-silent", refusal.message);
        case RefusalKind::Refused:
            break;
    }
    // The unit answered, but does not show the change: the gateway's peer failed it.
    return ErrorResponse(502, "unit-refused", refusal.message);
}

std::optional<std::vector<std::string>> PathSegments(std::string_view path) {
    std::vector<std::string> segments;
    if (path.empty() || path.front() != '/') return std::nullopt;
    size_t at = 1;
    for (;;) {
        const size_t end = path.find('/', at);
        auto decoded =
            PercentDecoded(path.substr(at, end == std::string_view::npos ? end : end - at));
        if (!decoded) return std::nullopt;
        segments.push_back(std::move(*decoded));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return segments;
}

UnitApi::UnitApi(engine::Engine& engine, const protocol::LocalInterfaces& interfaces, Timer timer)
    : m_engine(engine), m_interfaces(interfaces), m_timer(std::move(timer)) {}

void UnitApi::Handle(const ApiRequest& request, Reply reply) {
    const auto segments = PathSegments(request.path);
    if (!segments) {
        reply(ErrorResponse(400, "bad-input",
                            "the path holds a broken %-escape or a control "
                            "character"));
        return;
    }
    const std::vector<std::string>& s = *segments;
    if (s.size() < 3 || s[0] != "api" || s[1] != "v1") {
        reply(NotFound("no such path: " + request.path));
        return;
    }
    if (s.size() == 3 && s[2] == "openapi.json") {
        if (request.method != "GET") return reply(NotAllowed("GET"));
        ApiResponse response;
        response.body = OpenApiDocument();
        reply(std::move(response));
        return;
    }
    if (s[2] == "jobs") {
        HandleJobs(request, s, std::move(reply));
        return;
    }
    if (s[2] != "units") {
        reply(NotFound("no such path: " + request.path));
        return;
    }
    if (s.size() == 3) {
        if (request.method != "GET") return reply(NotAllowed("GET"));
        ListUnits(std::move(reply));
        return;
    }
    auto unit = FindUnit(s[3]);
    if (auto* error = std::get_if<ApiResponse>(&unit)) {
        reply(std::move(*error));
        return;
    }
    HandleUnit(request, std::vector<std::string>(s.begin() + 4, s.end()),
               std::get<protocol::UnitInfo>(unit), std::move(reply));
}

void UnitApi::ListUnits(Reply reply) {
    const uint64_t generation = m_unitList.Generation();
    const auto builtAt = std::chrono::steady_clock::now();
    const engine::UnitRegistry& registry = m_engine.Registry();
    const auto now = m_engine.Now();
    Json units = Json::array();
    // Each name asked of the kernel once per list, not once per unit: the units of a segment
    // share one or two interfaces, and each question is a socket opened and closed.
    std::unordered_map<protocol::InterfaceIndex, std::string> interfaceNames;
    for (int slot = 0; slot < static_cast<int>(registry.Capacity()); ++slot) {
        if (!registry.InUse(slot)) continue;
        const protocol::UnitInfo& record = registry.Record(slot);
        Json unit = engine::UnitJson(record);
        unit["identity"] = IdentityText(record.identity);
        const protocol::InterfaceIndex arrival = registry.Arrival(slot);
        auto name = interfaceNames.find(arrival);
        if (name == interfaceNames.end()) {
            name = interfaceNames.emplace(arrival, InterfaceName(arrival)).first;
        }
        unit["interface"] = name->second;
        const double seconds =
            std::chrono::duration<double>(now - registry.LastHeard(slot)).count();
        unit["secondsSinceHeard"] = static_cast<double>(static_cast<int64_t>(seconds * 10)) / 10;
        unit["stale"] = registry.IsStale(slot);
        units.push_back(std::move(unit));
    }
    ApiResponse response;
    response.body["units"] = std::move(units);
    m_unitList.Store(engine::Dump(response.body) + "\n", builtAt, generation);
    reply(std::move(response));
}

std::variant<protocol::UnitInfo, ApiResponse> UnitApi::FindUnit(const std::string& text) const {
    auto selector = engine::ParseUnitSelector(text, m_interfaces);
    if (auto* refusal = std::get_if<Refusal>(&selector)) {
        return RefusalResponse(*refusal);
    }
    const auto& chosen = std::get<engine::UnitSelector>(selector);
    std::vector<protocol::UnitInfo> matches;
    for (const protocol::UnitInfo& unit : UnitsHeard(m_engine.Registry())) {
        if (engine::Matches(chosen, unit)) matches.push_back(unit);
    }
    if (matches.empty()) {
        const char* how = std::holds_alternative<protocol::Ipv4Address>(chosen.key) ? "at "
                          : std::holds_alternative<engine::MacAddress>(chosen.key) ? "with the MAC "
                                                                                   : "named ";
        return NotFound("no unit " + std::string(how) + "'" + text + "' has been heard");
    }
    if (matches.size() > 1) {
        ApiResponse response = RefusalResponse(std::get<Refusal>(engine::Resolve(chosen, matches)));
        Json candidates = Json::array();
        for (const protocol::UnitInfo& match : matches) {
            candidates.push_back({{"address", protocol::Ipv4Address(match.ipAddress).ToDotted()},
                                  {"mac", engine::MacText(match.mac)}});
        }
        response.body["error"]["candidates"] = std::move(candidates);
        return response;
    }
    return matches.front();
}

void UnitApi::HandleUnit(const ApiRequest& request, const std::vector<std::string>& rest,
                         const protocol::UnitInfo& unit, Reply reply) {
    const protocol::Ipv4Address address(unit.ipAddress);
    if (rest.empty()) {
        if (request.method != "GET") return reply(NotAllowed("GET"));
        Open(address, reply, [this, address, reply](const protocol::ChannelNames& names) {
            Run(address, Make(RequestKind::ReadStatus), reply,
                [address, names, reply](const engine::RequestResult& result) {
                    ApiResponse response;
                    response.body = engine::StatusJson(address, names, *result.status);
                    reply(std::move(response));
                });
        });
        return;
    }
    const bool isCycle = rest.size() == 3 && rest[0] == "channels" && rest[2] == "cycle";
    if (isCycle || (rest.size() == 1 && rest[0] == "sequence")) {
        if (request.method != "POST") return reply(NotAllowed("POST"));
        int number = 0;
        if (isCycle) {
            const std::string& text = rest[1];
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), number);
            if (error != std::errc() || end != text.data() + text.size()) number = 0;
            if (auto refusal = engine::CheckChannelNumber(number, text)) {
                return reply(RefusalResponse(*refusal));
            }
        }
        auto parsed = ParseBody(request.body);
        if (auto* refusal = std::get_if<Refusal>(&parsed)) return reply(RefusalResponse(*refusal));
        auto order = isCycle ? CycleBody(std::get<Json>(parsed), number)
                             : SequenceBody(std::get<Json>(parsed));
        if (auto* refusal = std::get_if<Refusal>(&order)) return reply(RefusalResponse(*refusal));
        StartJob(address, std::get<engine::JobOrder>(order), std::move(reply));
        return;
    }
    const bool isChannel = rest.size() == 2 && rest[0] == "channels";
    const bool isSetting = rest.size() == 1 && (rest[0] == "delays" || rest[0] == "power-up" ||
                                                rest[0] == "names" || rest[0] == "network");
    if (!isChannel && !isSetting) {
        reply(NotFound("no such path: " + request.path));
        return;
    }
    if (request.method != "PUT") return reply(NotAllowed("PUT"));
    auto parsed = ParseBody(request.body);
    if (auto* refusal = std::get_if<Refusal>(&parsed)) return reply(RefusalResponse(*refusal));
    const Json& body = std::get<Json>(parsed);

    engine::Request write;
    if (isChannel) {
        int number = 0;
        const std::string& text = rest[1];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size()) number = 0;
        if (auto refusal = engine::CheckChannelNumber(number, text)) {
            return reply(RefusalResponse(*refusal));
        }
        auto on = SwitchBody(body);
        if (auto* refusal = std::get_if<Refusal>(&on)) return reply(RefusalResponse(*refusal));
        write = Make(RequestKind::Switch);
        write.channel = number;
        write.on = std::get<bool>(on);
    } else if (rest[0] == "delays") {
        auto delays = DelaysBody(body);
        if (auto* refusal = std::get_if<Refusal>(&delays)) return reply(RefusalResponse(*refusal));
        write = Make(RequestKind::WriteDelays);
        write.delays = std::get<protocol::DelayEntries>(delays);
    } else if (rest[0] == "power-up") {
        auto flags = PowerUpBody(body);
        if (auto* refusal = std::get_if<Refusal>(&flags)) return reply(RefusalResponse(*refusal));
        write = Make(RequestKind::WritePowerUpOutputs);
        write.powerUp = std::get<protocol::PowerUpFlags>(flags);
    } else if (rest[0] == "network") {
        auto change = NetworkBody(body, m_interfaces);
        if (auto* refusal = std::get_if<Refusal>(&change)) return reply(RefusalResponse(*refusal));
        WriteNetwork(unit, std::get<NetworkChange>(change), std::move(reply));
        return;
    } else {
        // The names are checked now, stored over what the unit holds once it is read.
        auto checked = NamesBody(body, protocol::ChannelNames::Defaults());
        if (auto* refusal = std::get_if<Refusal>(&checked)) return reply(RefusalResponse(*refusal));
        Open(address, reply, [this, address, body, reply](const protocol::ChannelNames& current) {
            engine::Request names = Make(RequestKind::WriteNames);
            names.names = std::get<protocol::ChannelNames>(NamesBody(body, current));
            Run(address, names, reply, [address, reply](const engine::RequestResult& result) {
                ApiResponse response;
                response.body = engine::NamesJson(address, *result.names);
                reply(std::move(response));
            });
        });
        return;
    }
    Open(address, reply, [this, address, write, reply](const protocol::ChannelNames& names) {
        Run(address, write, reply, [address, names, reply](const engine::RequestResult& result) {
            ApiResponse response;
            response.body = engine::StatusJson(address, names, *result.status);
            reply(std::move(response));
        });
    });
}

void UnitApi::Run(protocol::Ipv4Address address, engine::Request request, Reply reply, Then then) {
    request.policy = m_engine.Policy();
    m_engine.Submit(address, request,
                    [this, request, reply = std::move(reply),
                     then = std::move(then)](const engine::RequestResult& result) {
                        m_requests.Count(result);
                        if (result.status) m_lastStatus[result.unit.Value()] = *result.status;
                        if (auto refusal = engine::RefusalOf(request, result)) {
                            reply(RefusalResponse(*refusal));
                            return;
                        }
                        then(result);
                    });
}

void UnitApi::Open(protocol::Ipv4Address address, Reply reply,
                   std::function<void(const protocol::ChannelNames&)> then) {
    Run(address, Make(RequestKind::Connect), reply,
        [this, address, reply, then = std::move(then)](const engine::RequestResult&) {
            Run(address, Make(RequestKind::ReadNames), reply,
                [then](const engine::RequestResult& result) { then(*result.names); });
        });
}

void UnitApi::HandleJobs(const ApiRequest& request, const std::vector<std::string>& s,
                         Reply reply) {
    engine::JobRunner& jobs = m_engine.Jobs();
    if (s.size() == 3) {
        if (request.method != "GET") return reply(NotAllowed("GET"));
        ApiResponse response;
        response.body["jobs"] = Json::array();
        for (const engine::JobStatus& job : jobs.All()) {
            response.body["jobs"].push_back(JobJson(job, m_engine.Now()));
        }
        reply(std::move(response));
        return;
    }
    engine::JobId id = 0;
    const std::string& text = s[3];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    const auto job = error == std::errc() && end == text.data() + text.size() && s.size() == 4
                         ? jobs.Find(id)
                         : std::nullopt;
    if (!job) {
        reply(NotFound("no job " + text + " is running or kept (the last 64 ended are)"));
        return;
    }
    if (request.method == "GET") {
        ApiResponse response;
        response.body = JobJson(*job, m_engine.Now());
        reply(std::move(response));
        return;
    }
    if (request.method != "DELETE") return reply(NotAllowed("GET, DELETE"));
    if (!jobs.Stop(id)) {
        ApiResponse response = ErrorResponse(
            409, "job-ended", "job " + text + " has ended already: " + JobStateName(job->state));
        response.body["job"] = JobJson(*job, m_engine.Now());
        reply(std::move(response));
        return;
    }
    // Answered once it has stopped between two steps, with where that was.
    AwaitEnd(id, [this, reply](const engine::JobStatus& ended) {
        ApiResponse response;
        response.body = JobJson(ended, m_engine.Now());
        reply(std::move(response));
    });
}

void UnitApi::StartJob(protocol::Ipv4Address address, const engine::JobOrder& order, Reply reply) {
    const auto busy = [](protocol::Ipv4Address unit, engine::JobId running) {
        ApiResponse response = ErrorResponse(
            409, "unit-busy",
            unit.ToDotted() + " has a job running: " + JobUrl(running) + "; one at a time");
        response.headers.emplace_back("Location", JobUrl(running));
        return response;
    };
    if (const auto running = m_engine.Jobs().RunningOn(address)) {
        reply(busy(address, *running));
        return;
    }
    Open(address, reply, [this, address, order, reply, busy](const protocol::ChannelNames&) {
        const engine::JobStart start = m_engine.Jobs().Start(address, order);
        if (!start) {
            if (const auto running = m_engine.Jobs().RunningOn(address)) {
                return reply(busy(address, *running));
            }
            return reply(ErrorResponse(400, "bad-input", "the job cannot run on that unit"));
        }
        ApiResponse response;
        response.status = 202;
        response.body = JobJson(*m_engine.Jobs().Find(start.id), m_engine.Now());
        response.headers.emplace_back("Location", JobUrl(start.id));
        reply(std::move(response));
    });
}

void UnitApi::AwaitEnd(engine::JobId id, std::function<void(const engine::JobStatus&)> done) {
    const auto job = m_engine.Jobs().Find(id);
    if (!job || job->state != engine::JobState::Running) {
        if (job) done(*job);
        return;
    }
    constexpr std::chrono::milliseconds kLookAgain{20};
    m_timer(kLookAgain, [this, id, done = std::move(done)] { AwaitEnd(id, done); });
}

void UnitApi::Saw(const engine::Event& event) {
    switch (event.kind) {
        case engine::EventKind::UnitHeard:
        case engine::EventKind::UnitStale:
        case engine::EventKind::UnitLost:
        case engine::EventKind::UnitMoved:
            m_unitList.Invalidate();
            break;
        default:
            break;
    }
    if (event.status) {
        m_lastStatus[event.address.Value()] = *event.status;
    }
    if (event.kind == engine::EventKind::UnitLost) {
        m_lastStatus.erase(event.address.Value());
    }
}

std::string UnitApi::Metrics(const wirelog::WireTap& tap, const HttpCounts& http) const {
    std::string text = MetricsText({m_engine, tap, m_requests, m_lastStatus, http});
    for (const auto& more : m_moreMetrics) text += more();
    return text;
}

void UnitApi::StopAllJobs(std::function<void(const std::vector<engine::JobStatus>&)> done) {
    std::vector<engine::JobId> running;
    for (const engine::JobStatus& job : m_engine.Jobs().All()) {
        if (job.state == engine::JobState::Running) {
            m_engine.Jobs().Stop(job.id);
            running.push_back(job.id);
        }
    }
    auto ended = std::make_shared<std::vector<engine::JobStatus>>();
    auto left = std::make_shared<size_t>(running.size());
    if (running.empty()) {
        done(*ended);
        return;
    }
    for (const engine::JobId id : running) {
        AwaitEnd(id, [ended, left, done](const engine::JobStatus& job) {
            ended->push_back(job);
            if (--*left == 0) done(*ended);
        });
    }
}

void UnitApi::WriteNetwork(const protocol::UnitInfo& unit, const NetworkChange& change,
                           Reply reply) {
    AwaitNetwork(unit, engine::ChangedSlot(unit, change), 0, {}, std::move(reply));
}

void UnitApi::AwaitNetwork(protocol::UnitInfo report, protocol::UnitInfo slot, int attempt,
                           engine::Clock::TimePoint until, Reply reply) {
    const engine::RetryPolicy& policy = m_engine.Policy();
    const engine::UnitRegistry& registry = m_engine.Registry();
    const int at = registry.SlotOfUnit(report);
    // On the engine's clock, as the timers and the registry's ages are.
    const auto now = m_engine.Now();
    if (attempt > 0 && at >= 0 && registry.LastHeard(at) > m_engine.Now() - policy.wait &&
        ShowsNetworkChange(registry.Record(at), slot)) {
        ApiResponse response;
        response.body = engine::UnitJson(registry.Record(at));
        reply(std::move(response));
        return;
    }
    if (attempt == 0 || now >= until) {
        if (attempt >= policy.tries) {
            const std::string who = engine::MacText(report.mac);
            if (at < 0) {
                reply(ErrorResponse(504, "unit-silent",
                                    "the unit " + who +
                                        " did not answer the discovery after its new settings "
                                        "were sent"));
                return;
            }
            const protocol::UnitInfo& heard = registry.Record(at);
            reply(ErrorResponse(502, "unit-refused",
                                "the unit " + who + " still reports " +
                                    protocol::Ipv4Address(heard.ipAddress).ToDotted() + " '" +
                                    engine::NameText(engine::SlotText(heard.name)) + "' after " +
                                    std::to_string(policy.tries) + " tries"));
            return;
        }
        // Reconfigured on its own network and no other; its report answers the discovery.
        m_engine.SendUnitInfo(slot);
        m_engine.SendDiscovery();
        ++attempt;
        until = now + policy.wait * policy.tries;
    }
    constexpr std::chrono::milliseconds kLookAgain{50};
    m_timer(kLookAgain, [this, report, slot, attempt, until, reply = std::move(reply)] {
        AwaitNetwork(report, slot, attempt, until, reply);
    });
}

std::variant<std::vector<protocol::Ipv4Address>, ApiResponse> UnitApi::BeginStream(
    std::string_view query) {
    std::vector<protocol::Ipv4Address> units;
    std::string_view rest = query;
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (!pair.starts_with("unit=")) {
            return ErrorResponse(400, "bad-input",
                                 "the event stream takes ?unit=UNIT[,UNIT...] only");
        }
        std::string_view list = pair.substr(5);
        while (!list.empty()) {
            const size_t comma = list.find(',');
            const auto text = PercentDecoded(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            if (!text) return ErrorResponse(400, "bad-input", "a broken %-escape in ?unit=");
            auto unit = FindUnit(*text);
            if (auto* error = std::get_if<ApiResponse>(&unit)) return std::move(*error);
            const protocol::Ipv4Address address(std::get<protocol::UnitInfo>(unit).ipAddress);
            if (std::find(units.begin(), units.end(), address) == units.end()) {
                units.push_back(address);
            }
        }
    }
    for (const protocol::Ipv4Address address : units) {
        m_engine.Watch(address);
    }
    return units;
}

void UnitApi::EndStream(const std::vector<protocol::Ipv4Address>& watched) {
    for (const protocol::Ipv4Address address : watched) {
        m_engine.Unwatch(address);
    }
}

}  // namespace quarventa::server
