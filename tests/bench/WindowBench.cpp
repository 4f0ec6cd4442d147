#include "WindowBench.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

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

// The time per call of one run of count calls.
template <typename F>
double NanosecondsPerCall(F&& call, int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) call(i);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

// The best of many runs: on a shared machine the others only add time. The runs of all figures
// are taken in turn, so a figure and its floor meet the machine in the same state.
class BestTime {
  public:
    void Take(double ns) { m_ns = std::min(m_ns, ns); }
    double Nanoseconds() const { return m_ns; }

  private:
    double m_ns = std::numeric_limits<double>::infinity();
};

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
template <size_t kBytes>
class CompareAndKeep {
  public:
    explicit CompareAndKeep(const uint8_t* record) : m_record(record) {}
    void operator()(int) {
        KeepAlive(m_record);
        const bool differs = std::memcmp(m_last, m_record, kBytes) != 0;
        std::memcpy(m_last, m_record, kBytes);
        KeepAlive(m_last);
        KeepAlive(&differs);
    }

  private:
    const uint8_t* m_record;
    alignas(64) uint8_t m_last[kBytes] = {};
};

std::vector<Row> MeasureDispatch() {
    QTemporaryDir dir;
    app::ControlPanel panel(dir.path());
    panel.show();
    panel::PanelCore& core = panel.Core();
    const protocol::Ipv4Address target = protocol::ResolveAddress(core.TargetAddress().c_str());
    const protocol::Endpoint sender{target, protocol::kUnitPort};
    auto dispatch = [&](const protocol::Frame& f) {
        protocol::DispatchFrame(f.view(), sender, core.Engine().Router());
    };
    // A full list, as one drain takes a discovery round.
    auto listUnits = [&](uint32_t first) {
        core.OnDrainBegin();
        for (uint32_t i = 0; i < panel::UnitDirectory::kSlotCount; ++i) dispatch(Report(first + i));
        core.OnDrainEnd();
    };
    listUnits(1);

    // At the same line boundaries in every run: where a stack address falls moves the copies'
    // cost by a third from one run to the next.
    alignas(64) const protocol::Frame on = StatusReply(0x80);
    alignas(64) const protocol::Frame off = StatusReply(0x01);
    // The report of the last unit listed.
    alignas(64) const protocol::Frame known = Report(panel::UnitDirectory::kSlotCount);
    CompareAndKeep<protocol::kStatusPayloadSize> statusFloorCall(on.data() + protocol::kHeaderSize);
    CompareAndKeep<protocol::kHeaderSize + protocol::UnitInfo::kSize> reportFloorCall(known.data());
    BestTime unchanged, changed, knownReport, statusFloor, reportFloor;
    constexpr int kCalls = 100000;
    constexpr int kRuns = 25;
    for (int run = 0; run < kRuns; ++run) {
        unchanged.Take(NanosecondsPerCall([&](int) { dispatch(on); }, kCalls));
        changed.Take(NanosecondsPerCall([&](int i) { dispatch(i & 1 ? on : off); }, kCalls));
        knownReport.Take(NanosecondsPerCall([&](int) { dispatch(known); }, kCalls));
        statusFloor.Take(NanosecondsPerCall(statusFloorCall, kCalls));
        reportFloor.Take(NanosecondsPerCall(reportFloorCall, kCalls));
    }

    // The list full of new units each time: the old ones age out first, untimed.
    double roundNs = 0;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        for (uint32_t t = 0; t <= panel::UnitDirectory::kMaxAgeTicks; ++t) core.OnTimer();
        const auto start = Clock::now();
        listUnits(1000 + static_cast<uint32_t>(round) * 100);
        roundNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }

    return {
        {"dispatch: unchanged status reply", unchanged.Nanoseconds(), statusFloor.Nanoseconds(),
         "ns", Goal::RatioAtMost(1.5), "76-byte memcmp+copy"},
        {"dispatch: changed status reply",
         changed.Nanoseconds(),
         statusFloor.Nanoseconds(),
         "ns",
         {}},
        {"dispatch: known unit's report, row unchanged", knownReport.Nanoseconds(),
         reportFloor.Nanoseconds(), "ns", Goal::RatioAtMost(3), "113-byte memcmp+copy"},
        {"dispatch: 32 new units' reports in one drain",
         roundNs / kRounds / 1000,
         0,
         "us",
         {},
         "list rebuilt once"},
    };
}

}  // namespace

std::vector<Row> MeasureWindow() {
    return MeasureDispatch();
}

}  // namespace quarventa::bench
