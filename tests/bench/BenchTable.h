#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quarventa::bench {

// What a figure must come to beside its floor; none for a figure shown for context.
struct Goal {
    enum class Kind { None, RatioAtMost, RatioAtLeast, RatioWithin, ExcessAtMost };
    Kind kind = Kind::None;
    double limit = 0;
    double upper = 0;  // RatioWithin: from limit to upper

    static Goal RatioAtMost(double limit) { return {Kind::RatioAtMost, limit, 0}; }
    static Goal RatioAtLeast(double limit) { return {Kind::RatioAtLeast, limit, 0}; }
    static Goal RatioWithin(double low, double high) { return {Kind::RatioWithin, low, high}; }
    // value - floor, in the figure's unit.
    static Goal ExcessAtMost(double limit) { return {Kind::ExcessAtMost, limit, 0}; }

    bool Met(double value, double floor) const {
        switch (kind) {
            case Kind::RatioAtMost:
                return value <= limit * floor;
            case Kind::RatioAtLeast:
                return value >= limit * floor;
            case Kind::RatioWithin:
                return value >= limit * floor && value <= upper * floor;
            case Kind::ExcessAtMost:
                return value - floor <= limit;
            case Kind::None:
                break;
        }
        return true;
    }

    std::string Text(const std::string& unit) const {
        char text[64];
        switch (kind) {
            case Kind::RatioAtMost:
                std::snprintf(text, sizeof text, "ratio <= %g", limit);
                break;
            case Kind::RatioAtLeast:
                std::snprintf(text, sizeof text, "ratio >= %g", limit);
                break;
            case Kind::RatioWithin:
                std::snprintf(text, sizeof text, "ratio %g .. %g", limit, upper);
                break;
            case Kind::ExcessAtMost:
                std::snprintf(text, sizeof text, "value - floor <= %g %s", limit, unit.c_str());
                break;
            case Kind::None:
                return "figure";
        }
        return text;
    }
};

// One measured figure beside its floor, measured in the same run; floor 0 for a figure that has
// none.
struct Row {
    std::string name;
    double value;
    double floor;
    std::string unit;
    Goal goal;
    std::string floorNote = {};  // what the floor is, shown after the goal
};

inline void PrintTable(const std::vector<Row>& rows) {
    std::printf("\n%-76s %14s %14s %8s  %-8s %-7s %s\n", "measure", "value", "floor", "ratio",
                "unit", "", "goal");
    for (const Row& r : rows) {
        std::string goal = r.goal.Text(r.unit);
        if (!r.floorNote.empty()) goal += " (" + r.floorNote + ")";
        // A figure without a floor shows none, and no ratio.
        if (r.floor == 0) {
            std::printf("%-76s %14.1f %14s %8s  %-8s %-7s %s\n", r.name.c_str(), r.value, "-", "-",
                        r.unit.c_str(), "", goal.c_str());
            continue;
        }
        const char* mark = r.goal.kind == Goal::Kind::None ? ""
                           : r.goal.Met(r.value, r.floor)  ? "met"
                                                           : "MISSED";
        std::printf("%-76s %14.1f %14.1f %8.2f  %-8s %-7s %s\n", r.name.c_str(), r.value, r.floor,
                    r.value / r.floor, r.unit.c_str(), mark, goal.c_str());
    }
}

}  // namespace quarventa::bench
