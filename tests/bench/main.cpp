// Prints each figure beside its floor measured in the same run. Run it through tools/bench.sh,
// which puts it in a private network namespace.
#include <cstdio>

#include "BenchTable.h"
#include "ReceiverPipelineBench.h"

using namespace quarventa::bench;

int main() {
    std::vector<Row> rows;
    for (const Row& r : MeasureReceiverPipeline()) rows.push_back(r);
    PrintTable(rows);
    return 0;
}
