#include "MetricsText.h"

#include <cstdio>

#include "engine/NameText.h"
#include "engine/UnitRecord.h"
#include "protocol/CommandLetters.h"
#include "protocol/DispatchFrame.h"

namespace quarventa::server {

namespace {

constexpr const char* kKindNames[RequestCounts::kKinds] = {
    "connect", "readNames", "readStatus", "writeDelays", "writePowerUpOutputs",
    "switch",  "writeNames"};
constexpr const char* kOutcomeNames[RequestCounts::kOutcomes] = {"done", "refused", "silent",
                                                                 "notShown", "notSent"};
constexpr const char* kDispatchNames[protocol::kDispatchOutcomeCount] = {
    "actedOn", "noMagic",       "shortHeader",   "shortPayload",  "wrongLength",
    "refused", "wrongArgument", "notFromTarget", "letterNotTaken"};

// A label value as the format wants it: backslash, quote and newline escaped.
std::string Label(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

class Writer {
  public:
    void Family(const char* name, const char* type, const char* help) {
        m_text +=
            std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void Sample(const char* name, const std::string& labels, double value) {
        char number[64];
        std::snprintf(number, sizeof number, "%.17g", value);
        m_text +=
            std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " + number + "\n";
    }
    std::string Take() { return std::move(m_text); }

  private:
    std::string m_text;
};

void Units(Writer& out, const MetricsSources& sources) {
    const engine::UnitRegistry& registry = sources.engine.Registry();
    const auto now = sources.engine.Now();
    out.Family("quarventa_units_heard", "gauge",
               "Units listed (heard in the last ten seconds or so).");
    out.Sample("quarventa_units_heard", "", static_cast<double>(registry.Count()));
    out.Family("quarventa_unit_seconds_since_heard", "gauge",
               "Seconds since each unit's last report.");
    out.Family("quarventa_unit_stale", "gauge",
               "1 while a unit has gone quiet but is still listed.");
    std::string channelSamples;
    for (int slot = 0; slot < static_cast<int>(registry.Capacity()); ++slot) {
        if (!registry.InUse(slot)) continue;
        const protocol::UnitInfo& unit = registry.Record(slot);
        const std::string labels = "address=\"" + protocol::Ipv4Address(unit.ipAddress).ToDotted() +
                                   "\",mac=\"" + engine::MacText(unit.mac) + "\",name=\"" +
                                   Label(engine::NameText(engine::SlotText(unit.name))) + "\"";
        out.Sample("quarventa_unit_seconds_since_heard", labels,
                   std::chrono::duration<double>(now - registry.LastHeard(slot)).count());
        out.Sample("quarventa_unit_stale", labels, registry.IsStale(slot) ? 1 : 0);
    }
    out.Family("quarventa_channel_on", "gauge",
               "Each channel's state as its unit last reported it (units read or watched).");
    for (const auto& [address, status] : sources.lastStatus) {
        const protocol::Ipv4Address unit(address);
        if (registry.SlotOfAddress(unit) < 0) continue;
        for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
            out.Sample(
                "quarventa_channel_on",
                "address=\"" + unit.ToDotted() + "\",channel=\"" + std::to_string(channel) + "\"",
                status.status.IsChannelOn(channel) ? 1 : 0);
        }
    }
}

void Requests(Writer& out, const RequestCounts& requests) {
    out.Family("quarventa_requests_total", "counter",
               "Requests of the API to the units, by kind and by how they ended.");
    for (size_t kind = 0; kind < RequestCounts::kKinds; ++kind) {
        for (size_t outcome = 0; outcome < RequestCounts::kOutcomes; ++outcome) {
            out.Sample("quarventa_requests_total",
                       std::string("kind=\"") + kKindNames[kind] + "\",outcome=\"" +
                           kOutcomeNames[outcome] + "\"",
                       static_cast<double>(requests.ended[kind][outcome]));
        }
    }
    out.Family("quarventa_request_retries_total", "counter",
               "Requests sent again for want of an answer, or of the change shown, by kind.");
    for (size_t kind = 0; kind < RequestCounts::kKinds; ++kind) {
        out.Sample("quarventa_request_retries_total",
                   std::string("kind=\"") + kKindNames[kind] + "\"",
                   static_cast<double>(requests.retries[kind]));
    }
}

void Datagrams(Writer& out, const MetricsSources& sources) {
    const protocol::InboxCounts in = sources.engine.Inbox().Counts();
    const wirelog::SendCounts sent = sources.tap.Counts();
    out.Family("quarventa_datagrams_in_total", "counter", "Frames received, by command.");
    out.Family("quarventa_datagrams_out_total", "counter", "Datagrams sent, by command.");
    for (const protocol::CommandLetter& letter : protocol::kCommandLetters) {
        const auto index = static_cast<size_t>(letter.letter);
        const std::string labels = std::string("kind=\"") + letter.name + "\"";
        out.Sample("quarventa_datagrams_in_total", labels, static_cast<double>(in.byLetter[index]));
        out.Sample("quarventa_datagrams_out_total", labels,
                   static_cast<double>(sent.byLetter[index]));
    }
    out.Sample("quarventa_datagrams_out_total", "kind=\"discovery\"",
               static_cast<double>(sent.discovery));
    out.Sample("quarventa_datagrams_out_total", "kind=\"sendFailed\"",
               static_cast<double>(sent.failed));
    out.Sample("quarventa_datagrams_in_total", "kind=\"all\"", static_cast<double>(in.received));
    out.Family("quarventa_datagrams_dropped_total", "counter",
               "Datagrams received and not acted on, by reason.");
    const auto drop = [&](const char* reason, uint64_t count) {
        out.Sample("quarventa_datagrams_dropped_total", std::string("reason=\"") + reason + "\"",
                   static_cast<double>(count));
    };
    drop("wrongPort", in.wrongPort);
    drop("awaitedLaneFull", in.targetLaneFull);
    drop("otherLaneFull", in.otherLaneFull);
    drop("ownBroadcast", in.ownBroadcasts);
    for (size_t outcome = 1; outcome < protocol::kDispatchOutcomeCount; ++outcome) {
        drop(kDispatchNames[outcome], in.outcomes[outcome]);
    }
}

void Http(Writer& out, const HttpCounts& http) {
    out.Family("quarventa_http_requests_total", "counter", "HTTP requests answered, by status.");
    for (const auto& [status, count] : http.ByStatus()) {
        out.Sample("quarventa_http_requests_total", "status=\"" + std::to_string(status) + "\"",
                   static_cast<double>(count));
    }
    out.Family("quarventa_event_stream_clients", "gauge", "Event streams open.");
    out.Sample("quarventa_event_stream_clients", "", static_cast<double>(http.EventStreams()));
}

}  // namespace

void RequestCounts::Count(const engine::RequestResult& result) {
    const auto kind = static_cast<size_t>(result.kind);
    const auto outcome = static_cast<size_t>(result.outcome);
    if (kind >= kKinds || outcome >= kOutcomes) return;
    ++ended[kind][outcome];
    if (result.tries > 1) retries[kind] += static_cast<uint64_t>(result.tries - 1);
}

std::string MetricsText(const MetricsSources& sources) {
    Writer out;
    Units(out, sources);
    Requests(out, sources.requests);
    Datagrams(out, sources);
    Http(out, sources.http);
    return out.Take();
}

}  // namespace quarventa::server
