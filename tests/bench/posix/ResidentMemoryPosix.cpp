#include "tests/bench/ResidentMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarventa::bench {

long ResidentKib() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kib = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

}  // namespace quarventa::bench
