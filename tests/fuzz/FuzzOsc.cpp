// One OSC datagram, as any sender on an allowed network may send it, through what the front end
// does with it before the API: read (messages and bundles), its address patterns matched
// against the units heard, translated to the API's requests. What must hold whatever comes:
// every request stays a request for one unit's path under /api/v1/units/ with a JSON body the
// API can read; a pattern selects at most every unit and channel once per method; every failure
// says why; a message read back from what the front end writes is the same message.
// Left out: the socket, the engine and the API (the lab test and the API's fuzzer have those).
// QUARVENTA_FUZZ_COUNTS=1 prints at exit how often each outcome was reached.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "FuzzInputs.h"
#include "server/UnitApi.h"
#include "server/WriteBodies.h"
#include "server/osc/OscMessage.h"
#include "server/osc/OscPattern.h"
#include "server/osc/OscTranslation.h"

using namespace quarventa;
using namespace quarventa::server::osc;

namespace {

std::vector<OscUnit> Units() {
    std::vector<OscUnit> units;
    uint8_t last = 0x0A;
    for (const char* address : fuzzinput::kServerUnits) {
        units.push_back(
            {*protocol::Ipv4Address::FromDotted(address), {0x02, 0x51, 0x56, 0x00, 0x00, last++}});
    }
    return units;
}

struct Counts {
    unsigned long long datagrams = 0, refused = 0, messages = 0, calls = 0, patterned = 0,
                       failures = 0, subscribes = 0;
} g_counts;

void PrintCounts() {
    std::fprintf(stderr,
                 "datagrams %llu: refused %llu; messages %llu: calls %llu (from patterns %llu), "
                 "failures %llu, subscribes %llu\n",
                 g_counts.datagrams, g_counts.refused, g_counts.messages, g_counts.calls,
                 g_counts.patterned, g_counts.failures, g_counts.subscribes);
}

void Require(bool holds) {
    if (!holds) std::abort();
}

void CheckCall(const OscCall& call) {
    const auto segments = server::PathSegments(call.request.path);
    Require(segments.has_value());
    // api v1 units UNIT and channels N [cycle], or sequence: one unit, nothing else.
    Require(segments->size() >= 5 && segments->size() <= 7);
    Require((*segments)[0] == "api" && (*segments)[1] == "v1" && (*segments)[2] == "units");
    Require((*segments)[4] == "channels" || (*segments)[4] == "sequence");
    Require(std::holds_alternative<server::Json>(server::ParseBody(call.request.body)));
    Require(call.request.method == "PUT" || call.request.method == "POST");
    Require(!call.address.empty() && call.address[0] == '/');
}

void CheckRoundTrip(const OscMessage& message) {
    for (const OscArgument& argument : message.arguments) {
        // What the front end writes: numbers as i and f, flags and text.
        if (argument.type != 'i' && argument.type != 's' && argument.type != 'T' &&
            argument.type != 'F') {
            return;
        }
    }
    const auto back = DecodeOsc(EncodeOsc(message));
    Require(back.size() == 1 && back[0].address == message.address &&
            back[0].Types() == message.Types());
    for (size_t i = 0; i < message.arguments.size(); ++i) {
        Require(back[0].arguments[i].number == message.arguments[i].number);
        Require(back[0].arguments[i].text == message.arguments[i].text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<OscUnit> units = Units();
    static const bool counting = [] {
        const char* wanted = std::getenv("QUARVENTA_FUZZ_COUNTS");
        if (wanted && *wanted == '1') std::atexit(PrintCounts);
        return true;
    }();
    (void)counting;
    const std::vector<OscMessage> messages = DecodeOsc(std::span<const uint8_t>(data, size));
    Require(messages.size() <= OscLimits::kMessages);
    ++g_counts.datagrams;
    if (messages.empty()) ++g_counts.refused;
    g_counts.messages += messages.size();
    for (const OscMessage& message : messages) {
        Require(message.address.size() <= OscLimits::kAddress);
        CheckRoundTrip(message);
        const OscTranslation translation = TranslateOsc(message, units);
        // At most channel and cycle of every unit and channel.
        Require(translation.calls.size() <= units.size() * 8 * 2);
        for (const OscCall& call : translation.calls) CheckCall(call);
        g_counts.calls += translation.calls.size();
        if (OscPattern::IsPattern(message.address)) g_counts.patterned += translation.calls.size();
        g_counts.failures += translation.failures.size();
        g_counts.subscribes += translation.subscribe ? 1 : 0;
        for (const OscFailure& failure : translation.failures) Require(!failure.message.empty());
        // A part without pattern characters matches itself and nothing longer.
        size_t start = 1;
        while (start <= message.address.size()) {
            size_t end = message.address.find('/', start);
            if (end == std::string::npos) end = message.address.size();
            const std::string_view part(message.address.data() + start, end - start);
            if (!OscPattern::IsPattern(part)) {
                Require(OscPattern::Matches(part, part));
                Require(!OscPattern::Matches(part, std::string(part) + "x"));
            }
            start = end + 1;
        }
    }
    return 0;
}
