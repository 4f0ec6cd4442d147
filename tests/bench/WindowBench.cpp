#include "WindowBench.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BareWindow.h"
#include "Lab.h"
#include "WindowDriving.h"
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

template <typename F>
double NanosecondsPerCall(F&& call, int count) {
    for (int i = 0; i < count / 10; ++i) call(i);  // warm up
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) call(i);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int Seconds(const char* variable, int fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::atoi(value) : fallback;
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

    const protocol::Frame on = StatusReply(0x80), off = StatusReply(0x01);
    const protocol::Frame known = Report(1);
    constexpr int kCalls = 20000;
    const double unchanged = NanosecondsPerCall([&](int) { dispatch(on); }, kCalls);
    const double changed = NanosecondsPerCall([&](int i) { dispatch(i & 1 ? on : off); }, kCalls);
    const double knownReport = NanosecondsPerCall([&](int) { dispatch(known); }, kCalls);
    const double newReport =
        NanosecondsPerCall([&](int i) { dispatch(Report(1000 + static_cast<uint32_t>(i))); }, 2000);

    uint8_t last[protocol::kStatusPayloadSize] = {};
    const uint8_t* payload = on.data() + protocol::kHeaderSize;
    const double floor = NanosecondsPerCall(
        [&](int) {
            KeepAlive(payload);
            const bool differs = std::memcmp(last, payload, sizeof last) != 0;
            std::memcpy(last, payload, sizeof last);
            KeepAlive(last);
            KeepAlive(&differs);
        },
        kCalls * 10);
    return {
        {"dispatch: unchanged status reply", unchanged, floor, "ns",
         "ratio <= 2 (floor: memcmp+copy)"},
        {"dispatch: changed status reply", changed, floor, "ns", "figure"},
        {"dispatch: known unit's report", knownReport, floor, "ns", "figure"},
        {"dispatch: new unit's report (list rebuilt)", newReport, floor, "ns", "figure"},
    };
}

double IdleCpu(const std::function<void()>& beforeMeasuring, std::chrono::seconds duration) {
    beforeMeasuring();
    const double start = CpuSeconds();
    testing::RunEventsFor(duration);
    return CpuSeconds() - start;
}

std::vector<Row> MeasureIdle() {
    const std::chrono::seconds duration(Seconds("QUARVENTA_BENCH_IDLE_SECONDS", 30));
    testing::Lab lab({32, "", true});
    if (!lab.IsUp() || !lab.EnterControllerNamespace()) {
        std::fprintf(stderr, "idle cost skipped: no lab network (%s)\n", lab.Problem().c_str());
        return {};
    }
    double panelCpu = 0;
    {
        QTemporaryDir dir;
        app::ControlPanel panel(dir.path());
        panel.show();
        panelCpu = IdleCpu(
            [&] {
                testing::RunEventsUntil([&] { return panel.Widgets().unitList->rowCount() == 32; },
                                        std::chrono::seconds(5));
                panel.Widgets().unitList->selectRow(0);
                panel.Core().OnUnitListClick();
                panel.Core().OnConnect();
                testing::RunEventsUntil([&] { return panel.Core().IsConnected(); },
                                        std::chrono::seconds(2));
            },
            duration);
        if (panel.Widgets().unitList->rowCount() != 32 || !panel.Core().IsConnected()) {
            std::fprintf(stderr, "idle cost: the window was not connected with 32 units listed\n");
        }
    }
    BareWindow bare;
    bare.show();
    const double bareCpu = IdleCpu([] {}, duration);
    const double ms = 1000.0 / static_cast<double>(duration.count());
    return {{"idle CPU, connected, 32 units listed", panelCpu * ms, bareCpu * ms, "ms/s",
             "ratio <= 3 (floor: bare window, 50 ms timer)"}};
}

std::string ProgramPath(const char* name) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/') + 1);
    return dir + name;
}

struct StartupSample {
    double ms = -1;
    long rssKib = -1;
};

// Runs the program until it reports its first frame.
StartupSample StartOnce(const std::string& program, const char* argument) {
    int out[2];
    if (pipe(out) != 0) return {};
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* reader = fdopen(out[0], "r");
    char line[256] = {};
    StartupSample sample;
    while (std::fgets(line, sizeof line, reader)) {
        if (std::strncmp(line, "first-frame", 11) == 0) {
            sample.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::sscanf(line, "first-frame rss-kib=%ld", &sample.rssKib);
            break;
        }
    }
    std::fclose(reader);
    int status = 0;
    waitpid(child, &status, 0);
    return sample;
}

StartupSample MedianStartup(const std::string& program, const char* argument = nullptr) {
    std::vector<StartupSample> samples;
    for (int i = 0; i < 7; ++i) samples.push_back(StartOnce(program, argument));
    std::sort(samples.begin(), samples.end(),
              [](const StartupSample& a, const StartupSample& b) { return a.ms < b.ms; });
    return samples[samples.size() / 2];
}

}  // namespace

std::vector<Row> MeasureWindow() {
    std::vector<Row> rows = MeasureDispatch();
    for (const Row& r : MeasureIdle()) rows.push_back(r);
    return rows;
}

std::vector<Row> MeasureStartup() {
    const StartupSample controller = MedianStartup(ProgramPath("quarventa-startup-probe"));
    const StartupSample bare = MedianStartup(ProgramPath("quarventa-bare-window"));
    const StartupSample bareText = MedianStartup(ProgramPath("quarventa-bare-window"), "--text");
    return {
        {"start-up: process start to first frame", controller.ms, bare.ms, "ms",
         "ratio <= 1.5 (floor: bare window)"},
        {"  context: bare window drawing one text line", controller.ms, bareText.ms, "ms",
         "figure (font database loaded)"},
        {"resident memory at first frame", static_cast<double>(controller.rssKib) / 1024.0,
         static_cast<double>(bare.rssKib) / 1024.0, "MiB", "value - floor <= 10 MiB"},
    };
}

}  // namespace quarventa::bench
