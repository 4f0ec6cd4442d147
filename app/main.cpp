#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <optional>

#include "ControllerApp.h"
#include "DisplayGuard.h"
#include "TerminationSignals.h"

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else, so a signal at any moment from here on ends the program by closing
    // the window once it is open.
    quarventa::app::TerminationSignals::Install();
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "quarventa: no display. Set DISPLAY (or WAYLAND_DISPLAY) to the screen the "
                     "controller should open on.\n");
        return 1;
    }
    std::optional<quarventa::app::DisplayGuard> guard(std::in_place);
    quarventa::app::ControllerApp app(argc, argv);
    guard.reset();
    return app.Run();
}
