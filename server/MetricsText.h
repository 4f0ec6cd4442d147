#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "HttpCounts.h"
#include "engine/Engine.h"
#include "engine/StatusReply.h"
#include "wirelog/WireTap.h"

namespace quarventa::server {

// The API's requests to the units, by kind and by how they ended, and their retries.
struct RequestCounts {
    static constexpr size_t kKinds = 7;
    static constexpr size_t kOutcomes = 5;
    std::array<std::array<uint64_t, kOutcomes>, kKinds> ended{};
    std::array<uint64_t, kKinds> retries{};

    void Count(const engine::RequestResult& result);
};

// What the metrics show, gathered on the engine's thread.
struct MetricsSources {
    const engine::Engine& engine;
    const wirelog::WireTap& tap;
    const RequestCounts& requests;
    // The last status each unit sent, by its address.
    const std::unordered_map<uint32_t, engine::StatusReply>& lastStatus;
    const HttpCounts& http;
};

// The Prometheus text format (version 0.0.4).
std::string MetricsText(const MetricsSources& sources);

}  // namespace quarventa::server
