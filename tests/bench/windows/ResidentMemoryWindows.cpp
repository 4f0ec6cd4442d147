#include "tests/bench/ResidentMemory.h"

// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

namespace quarventa::bench {

long ResidentKib() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long>(counters.WorkingSetSize / 1024);
}

}  // namespace quarventa::bench
