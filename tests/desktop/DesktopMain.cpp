/*
 * Starts one X desktop for the whole test process, points Qt at it through the environment, runs
 * the tests and then takes the desktop down.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "DesktopMain.h"

namespace quarventa::testing {

namespace {
std::unique_ptr<XDesktop> g_desktop;
}

XDesktop& TheDesktop() {
    return *g_desktop;
}

}  // namespace quarventa::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs neither a desktop nor a QApplication.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    using quarventa::testing::g_desktop;
    g_desktop = std::make_unique<quarventa::testing::XDesktop>();
    if (g_desktop->IsUp()) {
        setenv("DISPLAY", g_desktop->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // Offscreen when there is no desktop: the tests then say why and fail.
    if (!g_desktop->IsUp()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform plugin here, so both variables must be set before this.
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    g_desktop.reset();
    return result;
}
