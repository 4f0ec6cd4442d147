#include "FirstFrameProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>

#include "ResidentMemory.h"

namespace quarventa::bench {

FirstFrameProbe::FirstFrameProbe(QWidget* watched, AfterReport after)
    : QObject(watched), m_after(after) {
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
    std::fflush(stdout);
    if (m_after == AfterReport::Exit) {
        QCoreApplication::exit(0);
    }
}

}  // namespace quarventa::bench
