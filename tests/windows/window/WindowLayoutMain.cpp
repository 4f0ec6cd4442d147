// Where the window's controls lie under this system's fonts and style, for the window's test
// under Wine: read off a window built in this process on the same display, as the Linux operator
// tests do, rather than typed in. One line per place: "name x y", in pixels of the window's
// client area.
#include <QHeaderView>
#include <QMenuBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include "FakeTransport.h"
#include "app/ControlPanel.h"
#include "app/ControllerApp.h"
#include "app/PanelSurface.h"
#include "app/PanelTemplate.h"
#include "controls/DialogUnits.h"

using namespace quarventa;

namespace {

QPoint ControlCentre(int id, int menuHeight) {
    for (const app::ControlEntry& entry : app::PanelControls()) {
        if (entry.id == id) {
            return controls::TemplateRect(entry.units).translated(0, menuHeight).center();
        }
    }
    return {-1, -1};
}

void Print(const std::string& name, QPoint at) {
    std::printf("%s %d %d\n", name.c_str(), at.x(), at.y());
}

}  // namespace

int main(int argc, char** argv) {
    app::ControllerApp application(argc, argv);
    QTemporaryDir dir;
    // A transport that sends nothing: only the window's geometry is wanted here.
    app::ControlPanel probe(dir.path(), std::make_unique<quarventa::testing::FakeTransport>());
    const int menuHeight = probe.Surface()->y();
    QTableWidget* list = probe.Widgets().unitList;
    const int listTop =
        list->y() + list->frameWidth() + list->horizontalHeader()->sizeHint().height();
    const int rowHeight = list->verticalHeader()->defaultSectionSize();
    Print("row0", {80, menuHeight + listTop + rowHeight / 2});
    Print("connect", ControlCentre(app::id::kConnect, menuHeight));
    for (int channel = 1; channel <= 8; ++channel) {
        Print("channel" + std::to_string(channel),
              ControlCentre(app::id::kChannelButtons[channel - 1], menuHeight));
    }
    for (int channel = 1; channel <= 8; ++channel) {
        Print("delay" + std::to_string(channel),
              ControlCentre(app::id::kFirstDelayEdit + channel - 1, menuHeight));
    }
    Print("submitDelays", ControlCentre(app::id::kSubmitDelays, menuHeight));
    std::fflush(stdout);
    return 0;
}
