// The messages a broker hands the MQTT front end, as anyone who may publish can shape them:
// each topic through the parsers of the command, availability and bridge topics, each payload
// through ON/OFF, and the run of deliveries through the filter that carries each command out
// once. What must hold whatever comes: a topic read as a unit's command or availability is the
// one topic the bridge builds for it (nothing else is taken for it), and a packet id carried out
// is not carried out again by a duplicate until the broker has used it afresh or the session is
// new. Left out: the broker and the engine (the lab tests have those).
// Input: records of [flags][packet id, 2 bytes][topic length][topic][payload length][payload];
// flags: bit 0 duplicate, bit 1 retained, bit 2 QoS 1 (else 0), bit 3 a reconnection first,
// bit 4 with the session kept. QUARVENTA_FUZZ_COUNTS=1 prints at exit how often each kind of
// topic and each verdict came.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "FuzzInputs.h"
#include "server/mqtt/CommandFilter.h"
#include "server/mqtt/MqttTopics.h"

using namespace quarventa::server::mqtt;
namespace fi = quarventa::fuzzinput;

namespace {

std::map<std::string, unsigned long long> g_counts;

void PrintCounts() {
    for (const auto& [what, count] : g_counts) {
        std::fprintf(stderr, "%s: %llu\n", what.c_str(), count);
    }
}

void Require(bool holds) {
    if (!holds) std::abort();
}

void CheckTopic(const MqttTopics& topics, const std::string& topic) {
    if (const auto command = topics.ParseCommand(topic)) {
        ++g_counts[command->kind == CommandTopic::Kind::Sequence ? "sequence topic"
                                                                 : "channel topic"];
        Require(topics.InCommandFilters(topic));
        Require(command->kind == CommandTopic::Kind::Sequence
                    ? topics.SequenceSet(command->mac) == topic
                    : topics.ChannelSet(command->mac, command->channel) == topic);
    }
    if (const auto mac = topics.ParseAvailability(topic)) {
        ++g_counts["availability topic"];
        Require(topics.Availability(*mac) == topic);
    }
    if (const auto server = topics.ParseBridgeAvailability(topic)) {
        ++g_counts["bridge topic"];
        Require(!ServerIdProblem(*server));
        Require(topics.BridgeAvailability(*server) == topic);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool counting = [] {
        const char* wanted = std::getenv("QUARVENTA_FUZZ_COUNTS");
        if (wanted && wanted[0] == '1') std::atexit(PrintCounts);
        return true;
    }();
    (void)counting;
    const MqttTopics topics(fi::kMqttPrefix, "fuzz");
    CommandFilter filter;
    filter.Connected(false);
    // What a faithful filter has carried out and not seen used afresh since.
    std::set<int> carriedOut;
    size_t at = 0;
    const auto take = [&](size_t count) {
        std::string bytes(reinterpret_cast<const char*>(data + at), std::min(count, size - at));
        at += bytes.size();
        return bytes;
    };
    // Within what the filter remembers, as one session's in-flight ids are.
    for (size_t records = 0; at + 4 <= size && records < CommandFilter::kRemembered; ++records) {
        const uint8_t flags = data[at];
        const int packetId = data[at + 1] << 8 | data[at + 2];
        const size_t topicLength = data[at + 3];
        at += 4;
        const std::string topic = take(topicLength);
        const size_t payloadLength = at < size ? data[at++] : 0;
        const std::string payload = take(payloadLength);
        CheckTopic(topics, topic);
        const auto on = ParseOnOff(payload);
        Require(!on || payload == OnOffText(*on));
        if (flags & fi::kMqttReconnect) {
            const bool kept = (flags & fi::kMqttSessionKept) != 0;
            filter.Connected(kept);
            if (!kept) carriedOut.clear();
        }
        ArrivedCommand command;
        command.packetId = packetId;
        command.duplicate = (flags & fi::kMqttDuplicate) != 0;
        command.retained = (flags & fi::kMqttRetained) != 0;
        command.qos = (flags & fi::kMqttQos1) != 0 ? 1 : 0;
        const CommandVerdict verdict = filter.Judge(command);
        ++g_counts[VerdictText(verdict)];
        if (command.retained) {
            Require(verdict == CommandVerdict::Retained);
            continue;
        }
        if (command.qos == 0) continue;
        if (command.duplicate && carriedOut.count(packetId) != 0) {
            Require(verdict != CommandVerdict::CarryOut);
        }
        if (!command.duplicate) Require(verdict == CommandVerdict::CarryOut);
        if (verdict == CommandVerdict::CarryOut) carriedOut.insert(packetId);
    }
    return 0;
}
