// The main window's controls as Qt's own widgets, for context beside the floors (see
// QtWidgetsWindow.h); reports its first frame and ends.
//   (no arguments)    the menu bar and every control
//   --menu-bar-only   the menu bar alone
//   --without PART    all but the controls of one Qt class (table, line-edit, label, check-box,
//                     group-box, push-button) or the menu bar (menu-bar)
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "FirstFrameProbe.h"
#include "QtWidgetsWindow.h"

int main(int argc, char** argv) {
    using quarventa::bench::QtWidgetsWindow;
    QApplication app(argc, argv);
    QtWidgetsWindow::Parts parts;
    if (argc == 2 && std::strcmp(argv[1], "--menu-bar-only") == 0) {
        parts.controls = false;
    } else if (argc == 3 && std::strcmp(argv[1], "--without") == 0) {
        if (std::strcmp(argv[2], "menu-bar") == 0) {
            parts.menuBar = false;
        } else if (!(parts.leftOut = QtWidgetsWindow::ClassNamed(argv[2]))) {
            std::fprintf(stderr, "no such part: %s\n", argv[2]);
            return 2;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--menu-bar-only | --without PART]\n", argv[0]);
        return 2;
    }
    QtWidgetsWindow window(parts);
    quarventa::bench::FirstFrameProbe probe(&window);
    window.show();
    return app.exec();
}
