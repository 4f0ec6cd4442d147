#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ApiMessage.h"
#include "HttpCounts.h"
#include "MetricsText.h"
#include "UnitListCache.h"
#include "WriteBodies.h"
#include "engine/Engine.h"
#include "engine/Refusal.h"
#include "protocol/ChannelNames.h"
#include "protocol/LocalInterfaces.h"

namespace quarventa::server {

// The API under /api/v1/ over the engine: finds the unit a path names, checks a body whole,
// runs the procedures and says what the unit confirms. Every call, and every reply, is on the
// engine's thread; the front ends only translate to and from it. Nothing is sent to a unit for a
// request it refuses.
class UnitApi {
  public:
    using Reply = std::function<void(ApiResponse)>;
    // Runs the task on the engine's thread once the delay has passed.
    using Timer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    UnitApi(engine::Engine& engine, const protocol::LocalInterfaces& interfaces, Timer timer);

    // reply is called exactly once, now or later.
    void Handle(const ApiRequest& request, Reply reply);

    // The units an event stream's ?unit= names (comma-separated), each watched until the stream
    // ends with EndStream; an error response when one is not a unit heard. Empty: every unit.
    std::variant<std::vector<protocol::Ipv4Address>, ApiResponse> BeginStream(
        std::string_view query);
    void EndStream(const std::vector<protocol::Ipv4Address>& watched);

    // Every engine event, for the last status of each unit the metrics show.
    void Saw(const engine::Event& event);
    // GET /api/v1/units as last built, for the HTTP thread to serve while it stands.
    UnitListCache& UnitList() { return m_unitList; }
    // Builds the list again for the cache alone.
    void RenewUnitList() {
        ListUnits([](ApiResponse) {});
    }
    // The metrics in the Prometheus text format.
    std::string Metrics(const wirelog::WireTap& tap, const HttpCounts& http) const;
    // Metrics of another front end, appended to the text; called on the engine's thread.
    void AddMetrics(std::function<std::string()> more) { m_moreMetrics.push_back(std::move(more)); }

    // Stops every running job between its steps; done is called with each once all have
    // ended.
    void StopAllJobs(std::function<void(const std::vector<engine::JobStatus>&)> done);

  private:
    using Then = std::function<void(const engine::RequestResult&)>;

    void ListUnits(Reply reply);
    // The one unit the path's {unit} names among the units heard.
    std::variant<protocol::UnitInfo, ApiResponse> FindUnit(const std::string& text) const;
    void HandleUnit(const ApiRequest& request, const std::vector<std::string>& rest,
                    const protocol::UnitInfo& unit, Reply reply);
    // Submits the request with the engine's policy; then runs when it is done, or the refusal
    // goes to reply.
    void Run(protocol::Ipv4Address address, engine::Request request, Reply reply, Then then);
    // Connect and read the names, as the window does before anything else.
    void Open(protocol::Ipv4Address address, Reply reply,
              std::function<void(const protocol::ChannelNames&)> then);
    void HandleJobs(const ApiRequest& request, const std::vector<std::string>& segments,
                    Reply reply);
    void StartJob(protocol::Ipv4Address address, const engine::JobOrder& order, Reply reply);
    // Calls done once the job has ended.
    void AwaitEnd(engine::JobId id, std::function<void(const engine::JobStatus&)> done);
    void WriteNetwork(const protocol::UnitInfo& unit, const NetworkChange& change, Reply reply);
    void AwaitNetwork(protocol::UnitInfo report, protocol::UnitInfo slot, int attempt,
                      engine::Clock::TimePoint until, Reply reply);

    engine::Engine& m_engine;
    const protocol::LocalInterfaces& m_interfaces;
    Timer m_timer;
    RequestCounts m_requests;
    std::unordered_map<uint32_t, engine::StatusReply> m_lastStatus;
    std::vector<std::function<std::string()>> m_moreMetrics;
    UnitListCache m_unitList;
};

// The HTTP status for a refusal of the engine's.
ApiResponse RefusalResponse(const engine::Refusal& refusal);

// Splits the path at '/' and decodes each piece's %XX; none when an escape is broken or decodes
// to a control character.
std::optional<std::vector<std::string>> PathSegments(std::string_view path);

}  // namespace quarventa::server
