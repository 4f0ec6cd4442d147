// The main window's controls as Qt's own widgets, for context beside the floors (see
// QtWidgetsWindow.h); reports its first frame and ends. --menu-bar-only: the menu bar alone.
#include <QApplication>
#include <cstring>

#include "FirstFrameProbe.h"
#include "QtWidgetsWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using quarventa::bench::QtWidgetsWindow;
    const bool menuBarOnly = argc == 2 && std::strcmp(argv[1], "--menu-bar-only") == 0;
    QtWidgetsWindow window(menuBarOnly ? QtWidgetsWindow::Parts::MenuBarOnly
                                       : QtWidgetsWindow::Parts::Everything);
    quarventa::bench::FirstFrameProbe probe(&window);
    window.show();
    return app.exec();
}
