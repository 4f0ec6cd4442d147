#include "ControllerApp.h"

#include "ControlPanel.h"

namespace quarventa::app {

ControllerApp::ControllerApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("QUARVENTA");
    setApplicationVersion("1.1");
    // Lets the desktop match the window to its menu entry and icon.
    setDesktopFileName(QStringLiteral(QUARVENTA_APP_ID));
    setQuitOnLastWindowClosed(true);
}

int ControllerApp::Run() {
    ControlPanel panel;
    panel.show();
    exec();
    return 0;
}

}  // namespace quarventa::app
