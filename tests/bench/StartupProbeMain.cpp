// The controller as the benchmark runs it: started as its own main() starts it, with a probe on
// the main window's client area that reports the first frame.
//   (no arguments)          reports the first frame and ends
//   --connect ADDRESS ROWS  then waits for ROWS units listed, connects to the one at ADDRESS,
//                           prints "connected" and runs on until it is killed
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "FirstFrameProbe.h"
#include "app/ControlPanel.h"
#include "app/ControllerApp.h"
#include "app/DisplayGuard.h"
#include "app/PanelSurface.h"
#include "app/TerminationSignals.h"

namespace {

using namespace quarventa;

int RowOf(const QTableWidget& list, const QString& address) {
    for (int row = 0; row < list.rowCount(); ++row) {
        const QTableWidgetItem* item = list.item(row, 1);
        if (item && item->text() == address) return row;
    }
    return -1;
}

// Clicks the unit's row and CONNECT as an operator would, once the list is full; stops looking
// once connected, so the window then runs as it would alone.
void ConnectWhenListed(app::ControlPanel& panel, QTimer& look, const QString& address, int rows) {
    QObject::connect(&look, &QTimer::timeout, &panel, [&panel, &look, address, rows] {
        QTableWidget& list = *panel.Widgets().unitList;
        if (panel.Core().IsConnected()) {
            look.stop();
            std::printf("connected\n");
            std::fflush(stdout);
            return;
        }
        const int row = RowOf(list, address);
        if (list.rowCount() < rows || row < 0) return;
        // As the operator's click on the row would, the list takes the focus.
        list.setFocus(Qt::MouseFocusReason);
        list.selectRow(row);
        panel.Core().OnUnitListClick();
        panel.Core().OnConnect();
    });
    look.start(100);
}

}  // namespace

int main(int argc, char** argv) {
    const bool connect = argc == 4 && std::strcmp(argv[1], "--connect") == 0;
    app::TerminationSignals::Install();
    app::PrepareDisplayEnvironment();
    std::optional<app::DisplayGuard> guard(std::in_place);
    app::ControllerApp application(argc, argv);
    guard.reset();
    app::ControlPanel panel;
    bench::FirstFrameProbe probe(panel.Surface(), connect
                                                      ? bench::FirstFrameProbe::AfterReport::Stay
                                                      : bench::FirstFrameProbe::AfterReport::Exit);
    QTimer look;
    if (connect) {
        ConnectWhenListed(panel, look, QString::fromUtf8(argv[2]), std::atoi(argv[3]));
    }
    panel.show();
    return application.exec();
}
