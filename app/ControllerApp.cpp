#include "ControllerApp.h"

#include <cstdlib>

#include "ControlPanel.h"
#include "ControllerStyle.h"
#include "TerminationSignals.h"

namespace quarventa::app {

namespace {

ControlPanel* g_openPanel = nullptr;

// Qt's X11 platform ends the program with exit(1) when the display goes away (the X server
// dies, the connection breaks): the window never closes then, so save on the way out as
// closing would have. Only the parameter file and the transport are touched, no widget state.
void SaveIfStillOpen() {
    if (g_openPanel) {
        g_openPanel->SaveBeforeExit();
    }
}

}  // namespace

void PrepareDisplayEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
}

ControllerApp::ControllerApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("QUARVENTA"));
    setApplicationVersion(QStringLiteral("1.1"));
    // Lets the desktop match the window to its menu entry and icon.
    setDesktopFileName(QStringLiteral(QUARVENTA_APP_ID));
    setQuitOnLastWindowClosed(true);
    setStyle(new ControllerStyle);  // the application owns it
}

int ControllerApp::Run(const ControllerOptions& options) {
    ControlPanel panel({}, {}, QString::fromStdString(options.wireLogPath));
    g_openPanel = &panel;
    static const bool registered = std::atexit(SaveIfStillOpen) == 0;
    (void)registered;

    // The system's request to end closes the window as its close box does, and ends the
    // program even while a modal dialog runs its own loop.
    const auto termination = TerminationSignals::Watch([&panel] {
        panel.close();
        QCoreApplication::exit(0);  // every loop, a modal dialog's too
    });

    panel.show();
    exec();
    g_openPanel = nullptr;
    return 0;
}

}  // namespace quarventa::app
