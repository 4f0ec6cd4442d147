// The controller as the start-up benchmark times it: started as its own main() starts it, with
// a probe on the main window's client area that reports the first frame.
#include <optional>

#include "FirstFrameProbe.h"
#include "app/ControlPanel.h"
#include "app/ControllerApp.h"
#include "app/DisplayGuard.h"
#include "app/PanelSurface.h"
#include "app/TerminationSignals.h"

int main(int argc, char** argv) {
    using namespace quarventa;
    app::TerminationSignals::Install();
    std::optional<app::DisplayGuard> guard(std::in_place);
    app::ControllerApp application(argc, argv);
    guard.reset();
    app::ControlPanel panel;
    bench::FirstFrameProbe probe(panel.Surface());
    panel.show();
    return application.exec();
}
