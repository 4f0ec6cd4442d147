// Prints each figure beside its floor measured in the same run. Run it through tools/bench.sh,
// which builds it and puts it in a private network namespace.
#include <QApplication>

#include <cstdio>

#include "BenchTable.h"
#include "ReceiverPipelineBench.h"
#include "WindowBench.h"

using namespace quarventa::bench;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<Row> rows;
    auto add = [&](const std::vector<Row>& more) {
        rows.insert(rows.end(), more.begin(), more.end());
    };
    // QUARVENTA_BENCH_ONLY=pipeline|window|startup runs one section, for profiling.
    const QByteArray only = qgetenv("QUARVENTA_BENCH_ONLY");
    const auto wanted = [&](const char* section) { return only.isEmpty() || only == section; };
    if (wanted("pipeline")) {
        std::fprintf(stderr, "measuring the receiver pipeline...\n");
        add(MeasureReceiverPipeline());
    }
    if (wanted("window")) {
        std::fprintf(stderr, "measuring dispatch and idle cost (about a minute)...\n");
        add(MeasureWindow());
    }
    if (wanted("startup")) {
        std::fprintf(stderr, "measuring start-up...\n");
        add(MeasureStartup());
    }
    PrintTable(rows);
    return 0;
}
