#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quarventa::bench {

// One measured figure beside its floor, measured in the same run; floor 0 for a figure that has
// none.
struct Row {
    std::string name;
    double value;
    double floor;
    std::string unit;
    std::string goal;  // e.g. "ratio >= 0.8"
};

inline void PrintTable(const std::vector<Row>& rows) {
    std::printf("\n%-76s %14s %14s %8s  %-8s %s\n", "measure", "value", "floor", "ratio", "unit",
                "goal");
    for (const Row& r : rows) {
        // A figure without a floor shows none, and no ratio.
        if (r.floor == 0) {
            std::printf("%-76s %14.1f %14s %8s  %-8s %s\n", r.name.c_str(), r.value, "-", "-",
                        r.unit.c_str(), r.goal.c_str());
            continue;
        }
        std::printf("%-76s %14.1f %14.1f %8.2f  %-8s %s\n", r.name.c_str(), r.value, r.floor,
                    r.value / r.floor, r.unit.c_str(), r.goal.c_str());
    }
}

}  // namespace quarventa::bench
