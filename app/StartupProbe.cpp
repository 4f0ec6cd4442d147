/*
 * Reports resident memory at the first frame and then quits, when the environment asks for it.
 */
#include "StartupProbe.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarventa::app {

namespace {

// Gives -1 when the file cannot be opened or has no VmRSS line.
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

}  // namespace

void OnFirstFrame() {
    static bool seen = false;
    if (seen) return;
    seen = true;
    const char* probe = std::getenv("QUARVENTA_STARTUP_PROBE");
    if (!probe || std::strcmp(probe, "1") != 0) return;
    std::printf("first-frame rss-kib=%ld\n", ResidentKib());
    std::fflush(stdout);
    // The zero timer defers the exit to the event loop, so the current call returns first.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

}  // namespace quarventa::app
