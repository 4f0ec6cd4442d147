// One HTTP request, as any client may send it, through what the server does with it: read with
// the server's limits, translated, passed through the gate, then the API on an engine whose units
// never answer. What must hold whatever comes: every request is answered once, with a status the
// server documents and a JSON error where it refuses; a refused request sends nothing to a unit.
// Left out: the sockets and threads of the front end (the lab test has those).
// QUARVENTA_FUZZ_COUNTS=1 prints at exit how often each status was answered.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "FuzzInputs.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/Transport.h"
#include "protocol/UnitInfo.h"
#include "server/UnitApi.h"
#include "server/http/HttpLimits.h"
#include "server/http/RequestTranslation.h"

using namespace quarventa;
namespace bhttp = boost::beast::http;

namespace {

// Takes what the engine sends and sends nothing; counts the datagrams to one unit (the
// discovery text and the settings broadcast aside).
class CountingSender final : public protocol::DatagramSender {
  public:
    ssize_t Send(const protocol::Endpoint& to, std::span<const uint8_t> bytes) override {
        return Count(to, bytes);
    }
    ssize_t SendOnInterface(const protocol::Endpoint& to, std::span<const uint8_t> bytes,
                            protocol::InterfaceIndex) override {
        return Count(to, bytes);
    }
    size_t toUnits = 0;

  private:
    ssize_t Count(const protocol::Endpoint& to, std::span<const uint8_t> bytes) {
        if (to.address != protocol::Ipv4Address::FromOctets(255, 255, 255, 255)) ++toUnits;
        return static_cast<ssize_t>(bytes.size());
    }
};

std::map<int, unsigned long long> g_statuses;

void PrintCounts() {
    for (const auto& [status, count] : g_statuses) {
        std::fprintf(stderr, "status %d: %llu\n", status, count);
    }
}

const std::set<int> kDocumented = {200, 202, 400, 401, 403, 404, 405, 409, 413, 415, 431, 502, 504};
// Refused before anything could be sent.
const std::set<int> kRefusals = {400, 401, 403, 404, 405, 409, 413, 415, 431};

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void CheckResponse(const server::ApiResponse& response) {
    Check(kDocumented.count(response.status) == 1, "an undocumented status");
    Check(response.body.is_object(), "a body that is not a JSON object");
    if (response.status >= 400) {
        Check(response.body.contains("error") && response.body["error"]["code"].is_string() &&
                  response.body["error"]["message"].is_string(),
              "a refusal without error.code and error.message");
    }
}

// The three units, heard on the clock's now.
void Hear(engine::Engine& engine, const engine::Clock& clock) {
    const char* names[] = {"Rack A", "Rack A", "Rack C"};
    for (size_t i = 0; i < 3; ++i) {
        protocol::UnitInfo unit;
        unit.ipAddress = protocol::Ipv4Address::FromDotted(fuzzinput::kServerUnits[i])->Value();
        unit.subnetMask = 0xFFFFFF00;
        unit.mac = {2, 0x51, 0x56, 0, 0, static_cast<uint8_t>(0x10 + i)};
        unit.identity = {0x51, 0x56, 0x53, 1, static_cast<uint8_t>(i + 1)};
        std::memcpy(unit.name.data(), names[i], std::strlen(names[i]));
        std::array<uint8_t, protocol::UnitInfo::kSize> bytes{};
        unit.Encode(bytes.data(), protocol::AddressOrder::Network);
        engine.Registry().Update(protocol::ReportPayload(bytes), protocol::kAnyInterface,
                                 clock.Now());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool counting = [] {
        if (std::getenv("QUARVENTA_FUZZ_COUNTS")) std::atexit(PrintCounts);
        return true;
    }();
    (void)counting;
    const server::http::HttpLimits limits;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.eager(true);
    parser.header_limit(static_cast<uint32_t>(limits.headerBytes));
    parser.body_limit(limits.bodyBytes);
    boost::beast::error_code error;
    parser.put(boost::asio::buffer(data, size), error);
    if (!error && !parser.is_done()) {
        parser.put_eof(error);
    }
    if (error == bhttp::error::header_limit || error == bhttp::error::body_limit) {
        g_statuses[error == bhttp::error::header_limit ? 431 : 413]++;
        return 0;
    }
    if (error || !parser.is_done()) {
        return 0;  // not a request: the connection answers 400 and closes
    }

    protocol::LocalInterfaces interfaces;
    interfaces.AddOwn(protocol::Ipv4Address::FromOctets(10, 0, 0, 1));
    interfaces.AddNetwork(protocol::Ipv4Address::FromOctets(10, 0, 0, 1),
                          protocol::Ipv4Address::FromOctets(255, 255, 255, 0));
    engine::ManualClock clock;
    CountingSender sender;
    engine::Engine engine(sender, interfaces, clock);
    Hear(engine, clock);
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> timers;
    server::UnitApi api(engine, interfaces,
                        [&](std::chrono::milliseconds delay, std::function<void()> task) {
                            timers.emplace_back(clock.Now() + delay, std::move(task));
                        });
    const server::GateRules rules =
        server::MakeGateRules("10.0.0.1", 8080, {"rack.example"}, fuzzinput::kServerToken);

    const server::http::TranslatedRequest translated = server::http::Translate(parser.get(), rules);
    std::optional<server::ApiResponse> answer = translated.refusal;
    int answers = answer ? 1 : 0;
    if (!answer && translated.route == server::http::Route::Events) {
        auto begun = api.BeginStream(translated.api.query);
        if (auto* refusal = std::get_if<server::ApiResponse>(&begun)) {
            answer = *refusal;
            answers = 1;
        } else {
            api.EndStream(std::get<std::vector<protocol::Ipv4Address>>(begun));
            return 0;
        }
    } else if (!answer && translated.route == server::http::Route::Api) {
        api.Handle(translated.api, [&](server::ApiResponse response) {
            answer = std::move(response);
            ++answers;
        });
        // The units never answer: run the engine's tries (and the API's own waits) to their end.
        for (int round = 0; round < 2000 && answers == 0; ++round) {
            engine.RunDue();
            std::vector<std::function<void()>> due;
            for (auto it = timers.begin(); it != timers.end();) {
                if (it->first <= clock.Now()) {
                    due.push_back(std::move(it->second));
                    it = timers.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto& task : due) task();
            clock.Advance(std::chrono::milliseconds(50));
        }
    } else if (!answer) {
        return 0;  // the metrics: nothing of the request reaches them
    }
    Check(answers == 1, "a request answered other than once");
    CheckResponse(*answer);
    if (kRefusals.count(answer->status) == 1) {
        Check(sender.toUnits == 0, "a refused request sent something to a unit");
    }
    g_statuses[answer->status]++;
    return 0;
}
