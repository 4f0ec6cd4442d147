#include "DisplayBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "Lab.h"

namespace quarventa::bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A whole number from the environment: a count of seconds or of runs.
int FromEnvironment(const char* variable, int fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::atoi(value) : fallback;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// QUARVENTA_BENCH_PROFILER: a command the idle controller runs under, for profiling it (e.g.
// "valgrind --tool=callgrind --instr-atstart=no"); its figure then is the profiler's.
std::vector<std::string> Profiler() {
    std::vector<std::string> words;
    const char* command = std::getenv("QUARVENTA_BENCH_PROFILER");
    std::istringstream in(command ? command : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string Named(const Platform& platform, const std::string& name) {
    return "[" + platform.name + "] " + name;
}

// Each thread's CPU and times run over the window, between two readings, on standard error.
void PrintThreadUse(const std::string& who, const std::vector<ProbeProcess::ThreadUse>& before,
                    const std::vector<ProbeProcess::ThreadUse>& after, double seconds) {
    for (const ProbeProcess::ThreadUse& end : after) {
        ProbeProcess::ThreadUse start;
        for (const ProbeProcess::ThreadUse& b : before) {
            if (b.id == end.id) start = b;
        }
        if (end.timesRun == start.timesRun) continue;  // asleep all along
        std::fprintf(stderr, "  %-10s thread %-16s %6.2f ms/s CPU, run %6.1f times/s\n",
                     who.c_str(), end.name.c_str(),
                     (end.cpuSeconds - start.cpuSeconds) * 1000 / seconds,
                     static_cast<double>(end.timesRun - start.timesRun) / seconds);
    }
}

struct StartupSample {
    double ms = -1;
    double rssMib = -1;
};

StartupSample StartOnce(const std::string& program, const std::vector<std::string>& arguments,
                        const Platform& platform) {
    ProbeProcess probe(ProgramPath(program.c_str()), arguments, platform);
    const auto line = probe.WaitForLine("first-frame", 20s);
    StartupSample sample;
    if (line) {
        sample.ms =
            std::chrono::duration<double, std::milli>(Clock::now() - probe.StartTime()).count();
        long kib = -1;
        std::sscanf(line->c_str(), "first-frame rss-kib=%ld", &kib);
        sample.rssMib = static_cast<double>(kib) / 1024.0;
    }
    // It ends by itself after the frame; killed while the controller saves its parameter file,
    // it would leave the file's temporary copy behind.
    probe.WaitForExit(5s);
    return sample;
}

// The parts of Qt's widgets alone that are each left out once (QtWidgetsWindow --without): what
// the window would save without them.
constexpr const char* kQtParts[] = {"menu-bar",  "table",     "line-edit",  "label",
                                    "check-box", "group-box", "push-button"};

struct Startups {
    StartupSample controller, bare, bareText, qtWidgets, menuBar;
    std::vector<StartupSample> withoutPart;  // in the order of kQtParts
};

// Seven starts of each (QUARVENTA_BENCH_STARTS for more), taken in turn so a busy moment of the
// machine falls on all of them alike; the medians.
Startups MeasureStartups(const Platform& platform) {
    std::vector<StartupSample> controller, bare, bareText, qtWidgets, menuBar;
    std::vector<std::vector<StartupSample>> withoutPart(std::size(kQtParts));
    const int starts = std::max(1, FromEnvironment("QUARVENTA_BENCH_STARTS", 7));
    for (int i = 0; i < starts; ++i) {
        controller.push_back(StartOnce("quarventa-startup-probe", {}, platform));
        bare.push_back(StartOnce("quarventa-bare-window", {}, platform));
        bareText.push_back(StartOnce("quarventa-bare-window", {"--text"}, platform));
        qtWidgets.push_back(StartOnce("quarventa-qt-widgets-window", {}, platform));
        menuBar.push_back(StartOnce("quarventa-qt-widgets-window", {"--menu-bar-only"}, platform));
        for (size_t c = 0; c < std::size(kQtParts); ++c) {
            withoutPart[c].push_back(
                StartOnce("quarventa-qt-widgets-window", {"--without", kQtParts[c]}, platform));
        }
    }
    auto median = [](std::vector<StartupSample> samples) {
        std::sort(samples.begin(), samples.end(),
                  [](const StartupSample& a, const StartupSample& b) { return a.ms < b.ms; });
        return samples[samples.size() / 2];
    };
    Startups result{median(controller), median(bare),    median(bareText),
                    median(qtWidgets),  median(menuBar), {}};
    for (const std::vector<StartupSample>& samples : withoutPart) {
        result.withoutPart.push_back(median(samples));
    }
    return result;
}

// Times between consecutive requests that match, from `from` to `until`. A broadcast reaches
// every unit address of the simulator, so copies within 20 ms of each other count once.
std::vector<double> Intervals(const std::vector<testing::LogRecord>& records, double from,
                              double until, bool (*matches)(const testing::LogRecord&)) {
    std::vector<double> times;
    for (const testing::LogRecord& r : records) {
        if (r.direction != "in" || r.time < from || r.time > until || !matches(r)) continue;
        if (times.empty() || r.time - times.back() > 0.02) times.push_back(r.time);
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back((times[i] - times[i - 1]) * 1000);
    return gaps;
}

bool IsPoll(const testing::LogRecord& r) {
    return r.bytes.size() == 13 && r.bytes[2] == 'H';
}

bool IsDiscovery(const testing::LogRecord& r) {
    static constexpr std::string_view kText = "GetKorvaneDevInfo";
    return std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()) == kText;
}

// The requests a program's units saw from mark on, and what they sent back, on standard error.
void PrintTraffic(const Platform& platform, const char* who, const testing::Lab& lab, size_t mark) {
    const std::vector<std::string> lines = lab.LogLines();
    std::vector<testing::LogRecord> records;
    for (size_t i = mark; i < lines.size(); ++i) {
        if (auto r = testing::LogRecord::Parse(lines[i])) records.push_back(std::move(*r));
    }
    size_t answers = 0;
    for (const testing::LogRecord& r : records) answers += r.direction == "out";
    const double span = records.size() > 1 ? records.back().time - records.front().time : 0;
    std::fprintf(stderr,
                 "[%s] %s: a poll every %.1f ms, a discovery every %.1f ms (medians); its units "
                 "answered %.1f times a second\n",
                 platform.name.c_str(), who, Median(Intervals(records, 0, 1e18, IsPoll)),
                 Median(Intervals(records, 0, 1e18, IsDiscovery)),
                 span > 0 ? static_cast<double>(answers) / span : 0.0);
}

// The connected controller with 32 units listed and the idle floor: the bare window with its
// 50 ms timer, sending and receiving what a connected controller must (ControllerTraffic), both
// running at once on the same platform; each one's CPU over the same window of time. Each has a
// lab of its own, built alike, with 32 simulated units answering it: the two bind the units'
// port, and in one namespace only one of them would get its status replies.
std::vector<Row> MeasureIdle(const Platform& platform) {
    const auto duration = std::chrono::seconds(FromEnvironment("QUARVENTA_BENCH_IDLE_SECONDS", 45));
    testing::Lab lab({32, "", true});
    testing::Lab floorLab({32, "", true});
    for (testing::Lab* l : {&lab, &floorLab}) {
        if (!l->IsUp()) {
            std::fprintf(stderr, "idle cost skipped: no lab network (%s)\n", l->Problem().c_str());
            return {};
        }
    }
    if (!lab.EnterControllerNamespace()) {
        std::fprintf(stderr, "idle cost skipped: %s\n", lab.Problem().c_str());
        return {};
    }
    ProbeProcess controller(ProgramPath("quarventa-startup-probe"),
                            {"--connect", lab.UnitAddressTexts()[0], "32"}, platform, Profiler());
    lab.LeaveControllerNamespace();
    if (!floorLab.EnterControllerNamespace()) {
        std::fprintf(stderr, "idle cost skipped: %s\n", floorLab.Problem().c_str());
        return {};
    }
    ProbeProcess bare(ProgramPath("quarventa-bare-window"),
                      {"--traffic", floorLab.UnitAddressTexts()[0]}, platform);
    floorLab.LeaveControllerNamespace();
    if (!controller.WaitForLine("connected", 60s)) {
        std::fprintf(stderr, "idle cost skipped: the window was not connected with 32 units\n");
        return {};
    }
    if (!bare.WaitForLine("answered", 20s)) {
        std::fprintf(stderr, "idle cost skipped: the floor's requests were not answered\n");
        return {};
    }
    std::this_thread::sleep_for(2s);  // past the first rounds of names and settings
    const size_t controllerMark = lab.LogLines().size();
    const size_t floorMark = floorLab.LogLines().size();
    // Three windows of a third each; the one with the median ratio is shown, so a busy moment
    // of a shared machine that falls on one program more than the other weighs less.
    const auto window = duration / 3;
    const double seconds = std::chrono::duration<double>(window).count();
    struct Window {
        double controllerMs, bareMs;
    };
    std::vector<Window> windows;
    std::fprintf(stderr, "[%s] idle CPU by thread, per window:\n", platform.name.c_str());
    for (int i = 0; i < 3; ++i) {
        const double controllerStart = controller.CpuSeconds();
        const double bareStart = bare.CpuSeconds();
        const auto controllerThreads = controller.Threads();
        const auto bareThreads = bare.Threads();
        std::this_thread::sleep_for(window);
        windows.push_back({(controller.CpuSeconds() - controllerStart) * 1000 / seconds,
                           (bare.CpuSeconds() - bareStart) * 1000 / seconds});
        PrintThreadUse("controller", controllerThreads, controller.Threads(), seconds);
        PrintThreadUse("floor", bareThreads, bare.Threads(), seconds);
        std::fprintf(stderr, "  ratio %.2f\n", windows.back().controllerMs / windows.back().bareMs);
    }
    // Like with like: each one's requests as its units saw them over the windows.
    PrintTraffic(platform, "controller", lab, controllerMark);
    PrintTraffic(platform, "floor", floorLab, floorMark);
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
        return a.controllerMs / a.bareMs < b.controllerMs / b.bareMs;
    });
    return {{Named(platform, "idle CPU, connected, 32 units listed"), windows[1].controllerMs,
             windows[1].bareMs, "ms/s", Goal::RatioAtMost(platform.qpa == "xcb" ? 1.5 : 1.2),
             "bare window + 50 ms timer, polling one unit, broadcasting discovery"}};
}

}  // namespace

std::vector<Row> MeasureDisplay(const Platform& platform) {
    // The goals are held against Qt's widgets alone: the window keeps Qt's widget classes, and
    // what they cost is not the controller's to save. Context beside each goal's row: one
    // program's figure beside another's, to show how much of a gap is Qt's, for the classes the
    // window is made of, and how much the controller's own.
    struct Context {
        const char* name;
        StartupSample Startups::*value;
        StartupSample Startups::*floor;
    };
    static constexpr Context kStartupContext[] = {
        {"  context: beside the bare window drawing one line of text", &Startups::controller,
         &Startups::bareText},
        {"  context: beside the bare window, no text", &Startups::controller, &Startups::bare},
        {"  context: Qt's widgets alone, beside the text window", &Startups::qtWidgets,
         &Startups::bareText},
        {"  context: Qt's menu bar alone, beside the text window", &Startups::menuBar,
         &Startups::bareText},
    };
    static constexpr Context kMemoryContext[] = {
        {"  context: beside the bare window", &Startups::controller, &Startups::bare},
        {"  context: beside the bare window with text", &Startups::controller, &Startups::bareText},
        {"  context: Qt's widgets alone, beside the bare window", &Startups::qtWidgets,
         &Startups::bare},
        {"  context: Qt's menu bar alone, beside the bare window", &Startups::menuBar,
         &Startups::bare},
    };
    std::vector<Row> rows = MeasureIdle(platform);
    const Startups s = MeasureStartups(platform);
    rows.push_back({Named(platform, "start-up to first frame"), s.controller.ms, s.qtWidgets.ms,
                    "ms", Goal::RatioAtMost(1.1), "Qt's widgets alone"});
    for (const Context& c : kStartupContext) {
        rows.push_back({Named(platform, c.name), (s.*c.value).ms, (s.*c.floor).ms, "ms", {}});
    }
    rows.push_back({Named(platform, "resident memory at first frame"), s.controller.rssMib,
                    s.qtWidgets.rssMib, "MiB", Goal::ExcessAtMost(1), "Qt's widgets alone"});
    for (const Context& c : kMemoryContext) {
        rows.push_back(
            {Named(platform, c.name), (s.*c.value).rssMib, (s.*c.floor).rssMib, "MiB", {}});
    }
    for (size_t c = 0; c < std::size(kQtParts); ++c) {
        rows.push_back({Named(platform, std::string("  context: Qt's widgets without the ") +
                                            kQtParts[c] + ", beside them all"),
                        s.withoutPart[c].rssMib,
                        s.qtWidgets.rssMib,
                        "MiB",
                        {}});
    }
    return rows;
}

std::vector<Row> MeasureNewUnitFlood(const Platform& platform) {
    // Two units that answer; the lab's other addresses are where the flood's reports come from.
    testing::Lab lab({40, "[unit]\nname = Flood Target\n[unit]\nname = Neighbour\n", true});
    if (!lab.IsUp() || !lab.EnterControllerNamespace()) {
        std::fprintf(stderr, "flood skipped: no lab network (%s)\n", lab.Problem().c_str());
        return {};
    }
    ProbeProcess controller(ProgramPath("quarventa-startup-probe"),
                            {"--connect", lab.UnitAddressTexts()[0], "2"}, platform);
    lab.LeaveControllerNamespace();
    if (!controller.WaitForLine("connected", 20s)) {
        std::fprintf(stderr, "flood skipped: the window did not connect\n");
        return {};
    }
    std::this_thread::sleep_for(2s);
    const size_t mark = lab.LogLines().size();
    constexpr double kSeconds = 10;
    if (!lab.Command("flood " + std::to_string(kSeconds) + " 1 reports")) {
        std::fprintf(stderr, "flood skipped: the simulator refused it\n");
        return {};
    }
    double start = 0, end = 0;
    std::string endLine;
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && end == 0;) {
        std::this_thread::sleep_for(200ms);
        const auto lines = lab.LogLines();
        for (size_t i = mark; i < lines.size(); ++i) {
            const auto r = testing::LogRecord::Parse(lines[i]);
            if (r && r->direction == "command" && start == 0) start = r->time;
            if (r && r->direction == "flood") {
                end = r->time;
                endLine = lines[i];
            }
        }
    }
    if (end == 0) {
        std::fprintf(stderr, "flood skipped: it never ended\n");
        return {};
    }
    const auto records = lab.LogRecords();
    const std::vector<double> polls = Intervals(records, start, end, IsPoll);
    const std::vector<double> discoveries = Intervals(records, start, end, IsDiscovery);
    auto longest = [](const std::vector<double>& v) {
        return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    };
    std::fprintf(stderr, "[%s] flood: %llu reports of new units in %.0f s\n", platform.name.c_str(),
                 static_cast<unsigned long long>(testing::LogRecord::NumberField(endLine, "sent")),
                 kSeconds);
    const Goal within = Goal::RatioWithin(0.95, 1.05);
    return {
        {Named(platform, "flood of new units: poll interval, median"), Median(polls), 300, "ms",
         within},
        {Named(platform, "  longest poll interval"), longest(polls), 300, "ms",
         Goal::RatioAtMost(2)},
        {Named(platform, "flood of new units: discovery interval, median"), Median(discoveries),
         550, "ms", within},
        {Named(platform, "  longest discovery interval"), longest(discoveries), 550, "ms",
         Goal::RatioAtMost(2)},
    };
}

}  // namespace quarventa::bench
