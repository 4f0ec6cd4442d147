/*
 * Turns a widget's first paint event into one line of output and the end of the program. The
 * filter removes itself at that event and queues Report, so later paints report nothing.
 */
#include "FirstFrameProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarventa::bench {

namespace {

long ResidentKib() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            // strtol skips the blanks and stops at the unit: "VmRSS:   51200 kB" gives 51200.
            kib = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

}  // namespace

FirstFrameProbe::FirstFrameProbe(QWidget* watched) : QObject(watched) {
    watched->installEventFilter(this);
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // The paint itself goes on; the frame is on screen once the event loop is back.
        QMetaObject::invokeMethod(this, &FirstFrameProbe::Report, Qt::QueuedConnection);
    }
    return false;
}

void FirstFrameProbe::Report() {
    std::printf("first-frame rss-kib=%ld\n", ResidentKib());
    // Into a pipe stdout is block buffered, so the line would otherwise wait for the exit.
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

}  // namespace quarventa::bench
