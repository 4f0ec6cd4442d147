// The main window's controls as Qt's own widgets, for context beside the floors (see
// QtWidgetsWindow.h); reports its first frame and ends.
#include <QApplication>

#include "FirstFrameProbe.h"
#include "QtWidgetsWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quarventa::bench::QtWidgetsWindow window;
    quarventa::bench::FirstFrameProbe probe(&window);
    window.show();
    return app.exec();
}
