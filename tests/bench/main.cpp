// Prints each figure beside its floor measured in the same run. Run it through tools/bench.sh,
// which builds it and puts it in a private network namespace.
#include <QApplication>

#include <cstdio>
#include <memory>

#include "BenchTable.h"
#include "DisplayBench.h"
#include "ReceiverPipelineBench.h"
#include "WindowBench.h"
#include "XDesktop.h"

using namespace quarventa::bench;

int main(int argc, char** argv) {
    // Its window parts broadcast discovery as the controller does: never on a real network.
    if (qgetenv("QUARVENTA_PRIVATE_NET") != "1") {
        std::fprintf(stderr,
                     "quarventa-bench: run it through tools/bench.sh, which isolates it from "
                     "the network (it broadcasts on UDP 1202)\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<Row> rows;
    auto add = [&](const std::vector<Row>& more) {
        rows.insert(rows.end(), more.begin(), more.end());
    };
    // QUARVENTA_BENCH_ONLY=pipeline|dispatch|display|flood runs one section, for profiling.
    const QByteArray only = qgetenv("QUARVENTA_BENCH_ONLY");
    const auto wanted = [&](const char* section) { return only.isEmpty() || only == section; };
    if (wanted("pipeline")) {
        std::fprintf(stderr, "measuring the receiver pipeline...\n");
        add(MeasureReceiverPipeline());
    }
    if (wanted("dispatch")) {
        std::fprintf(stderr, "measuring dispatch...\n");
        add(MeasureWindow());
    }
    // Both platforms: Qt's offscreen one, and a real X server with a window manager started for
    // the run, as an operator's desktop is.
    std::vector<Platform> platforms{{"offscreen", "offscreen", ""}};
    std::unique_ptr<quarventa::testing::XDesktop> desktop;
    if (wanted("display") || wanted("flood")) {
        desktop = std::make_unique<quarventa::testing::XDesktop>();
        if (desktop->IsUp()) {
            platforms.push_back({"Xvfb", "xcb", desktop->Display()});
        } else {
            std::fprintf(stderr, "no X server: %s\n", desktop->Problem().c_str());
        }
    }
    // QUARVENTA_BENCH_PLATFORM=offscreen|Xvfb measures on one of them only.
    const QByteArray onlyPlatform = qgetenv("QUARVENTA_BENCH_PLATFORM");
    for (const Platform& platform : platforms) {
        if (!onlyPlatform.isEmpty() && onlyPlatform != platform.name.c_str()) continue;
        if (wanted("display")) {
            std::fprintf(stderr, "[%s] measuring idle cost and start-up...\n",
                         platform.name.c_str());
            add(MeasureDisplay(platform));
        }
        if (wanted("flood")) {
            std::fprintf(stderr, "[%s] measuring the timer under a flood of new units...\n",
                         platform.name.c_str());
            add(MeasureNewUnitFlood(platform));
        }
    }
    PrintTable(rows);
    return 0;
}
