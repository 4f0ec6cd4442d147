#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <optional>

#include "ControllerApp.h"
#include "ControllerOptions.h"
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

// Prints what the command line asked for (help, the version) or what is wrong with it.
int Finish(const quarventa::app::ParsedArguments& parsed) {
    std::fputs(parsed.output.c_str(), parsed.exitStatus == 0 ? stdout : stderr);
    return parsed.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else, so a signal at any moment from here on ends the program by closing
    // the window once it is open.
    quarventa::app::TerminationSignals::Install();
    // Qt's own options (-platform ...) are left for QApplication, which takes them out; what is
    // left then must be ours.
    const auto early = quarventa::app::ParseControllerArguments(argc, argv, true);
    if (!early.options) return Finish(early);
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "quarventa: no display. Set DISPLAY (or WAYLAND_DISPLAY) to the screen the "
                     "controller should open on.\n");
        return 1;
    }
    quarventa::app::PrepareDisplayEnvironment();
    std::optional<quarventa::app::DisplayGuard> guard(std::in_place);
    quarventa::app::ControllerApp app(argc, argv);
    guard.reset();
    const auto parsed = quarventa::app::ParseControllerArguments(argc, argv, false);
    if (!parsed.options) return Finish(parsed);
    return app.Run(*parsed.options);
}
