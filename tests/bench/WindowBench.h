#pragma once

#include <vector>

#include "BenchTable.h"

namespace quarventa::bench {

// Dispatch cost per frame into the real window's core (offscreen, in this process), each beside
// its floor.
std::vector<Row> MeasureWindow();

}  // namespace quarventa::bench
