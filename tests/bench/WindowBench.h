#pragma once

#include <vector>

#include "BenchTable.h"

namespace quarventa::bench {

// Dispatch cost per frame into the real window's core, and the idle cost of a connected window
// with 32 units listed, each beside its floor. Needs the lab network (root).
std::vector<Row> MeasureWindow();

// Process start to first painted frame, and resident memory then, beside the bare window.
std::vector<Row> MeasureStartup();

}  // namespace quarventa::bench
