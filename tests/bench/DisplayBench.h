#pragma once

#include <vector>

#include "BenchTable.h"
#include "ProbeProcess.h"

namespace quarventa::bench {

// The controller beside its floors as separate programs on the same platform, in the same run:
// idle CPU while connected with 32 units listed, beside the bare window sending and receiving a
// connected controller's traffic; start-up to the first frame and resident memory then, beside
// Qt's widgets alone. Needs the lab network (root) for the idle figure.
std::vector<Row> MeasureDisplay(const Platform& platform);

// The controller's poll and discovery intervals while the simulator floods it for 10 s with
// reports of ever new units, beside the 300 and 550 ms its timer keeps when quiet.
std::vector<Row> MeasureNewUnitFlood(const Platform& platform);

}  // namespace quarventa::bench
