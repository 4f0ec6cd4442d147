#include "ControllerApp.h"

#include "ControlPanel.h"

namespace quarventa::app {

ControllerApp::ControllerApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("QUARVENTA");
    setApplicationVersion("1.1");
    setQuitOnLastWindowClosed(true);
}

int ControllerApp::Run() {
    ControlPanel panel;
    panel.show();
    exec();
    return 0;
}

}  // namespace quarventa::app
