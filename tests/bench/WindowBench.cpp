#include "WindowBench.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/ControlPanel.h"
#include "protocol/DispatchFrame.h"
#include "protocol/Frame.h"
#include "protocol/ResolveAddress.h"

namespace quarventa::bench {

namespace {

using Clock = std::chrono::steady_clock;

void KeepAlive(const void* p) {
    asm volatile("" : : "g"(p) : "memory");
}

// The best of five runs: on a shared machine the others only add time.
template <typename F>
double NanosecondsPerCall(F&& call, int count) {
    for (int i = 0; i < count / 10; ++i) call(i);  // warm up
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) call(i);
        const double ns =
            std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
        best = run == 0 ? ns : std::min(best, ns);
    }
    return best;
}

protocol::Frame StatusReply(uint8_t channelBits) {
    uint8_t payload[protocol::kStatusPayloadSize] = {};
    payload[16] = channelBits;
    payload[19] = 7;
    return protocol::BuildFrame(protocol::FrameCommand::GetStatus, 0, 0, payload);
}

protocol::Frame Report(uint32_t identity) {
    protocol::UnitInfo info;
    std::memcpy(info.name.data(), "Bench Rack", 10);
    info.ipAddress = 0x0A000000u | (identity & 0xFFFF);
    info.identity = {static_cast<uint8_t>(1 + identity % 250),
                     static_cast<uint8_t>(1 + identity / 250 % 250),
                     static_cast<uint8_t>(1 + identity / 62500 % 250)};
    uint8_t payload[protocol::UnitInfo::kSize];
    info.Encode(payload, protocol::AddressOrder::Network);
    return protocol::BuildFrame(protocol::FrameCommand::UnitInfoReport, 0, 0, payload);
}

// What comparing a record with the last one and keeping it costs at the least.
template <size_t kBytes, typename F>
double Floor(const uint8_t* payload, F&& calls) {
    uint8_t last[kBytes] = {};
    return calls([&](int) {
        KeepAlive(payload);
        const bool differs = std::memcmp(last, payload, kBytes) != 0;
        std::memcpy(last, payload, kBytes);
        KeepAlive(last);
        KeepAlive(&differs);
    });
}

std::vector<Row> MeasureDispatch() {
    QTemporaryDir dir;
    app::ControlPanel panel(dir.path());
    panel.show();
    panel::PanelCore& core = panel.Core();
    const protocol::Ipv4Address target = protocol::ResolveAddress(core.TargetAddress().c_str());
    const protocol::Endpoint sender{target, protocol::kUnitPort};
    auto dispatch = [&](const protocol::Frame& f) {
        protocol::DispatchFrame(f.view(), sender, target, core);
    };
    // A full list, as one drain takes a discovery round.
    auto listUnits = [&](uint32_t first) {
        core.OnDrainBegin();
        for (uint32_t i = 0; i < panel::UnitDirectory::kSlotCount; ++i) dispatch(Report(first + i));
        core.OnDrainEnd();
    };
    listUnits(1);

    const protocol::Frame on = StatusReply(0x80), off = StatusReply(0x01);
    const protocol::Frame known = Report(panel::UnitDirectory::kSlotCount);  // the last listed
    constexpr int kCalls = 20000;
    const double unchanged = NanosecondsPerCall([&](int) { dispatch(on); }, kCalls);
    const double changed = NanosecondsPerCall([&](int i) { dispatch(i & 1 ? on : off); }, kCalls);
    const double knownReport = NanosecondsPerCall([&](int) { dispatch(known); }, kCalls);

    // The list full of new units each time: the old ones age out first, untimed.
    double roundNs = 0;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        for (uint32_t t = 0; t <= panel::UnitDirectory::kMaxAgeTicks; ++t) core.OnTimer();
        const auto start = Clock::now();
        listUnits(1000 + static_cast<uint32_t>(round) * 100);
        roundNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }

    auto floorCalls = [&](auto&& call) { return NanosecondsPerCall(call, kCalls * 10); };
    const double statusFloor =
        Floor<protocol::kStatusPayloadSize>(on.data() + protocol::kHeaderSize, floorCalls);
    const double reportFloor =
        Floor<protocol::kHeaderSize + protocol::UnitInfo::kSize>(known.data(), floorCalls);
    return {
        {"dispatch: unchanged status reply", unchanged, statusFloor, "ns",
         "ratio <= 1.5 (76-byte memcmp+copy)"},
        {"dispatch: changed status reply", changed, statusFloor, "ns", "figure"},
        {"dispatch: known unit's report, row unchanged", knownReport, reportFloor, "ns",
         "ratio <= 3 (113-byte memcmp+copy)"},
        {"dispatch: 32 new units' reports in one drain", roundNs / kRounds / 1000, 0, "us",
         "figure (list rebuilt once)"},
    };
}

}  // namespace

std::vector<Row> MeasureWindow() {
    return MeasureDispatch();
}

}  // namespace quarventa::bench
