// Ctrl+Break as the console delivers it: the program sends it to its own console group, and the
// handler, on the thread Windows runs it on, ends the loop's wait.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "cli/Interruption.h"
#include "cli/LoopWake.h"

namespace {

using namespace std::chrono_literals;

TEST(WindowsInterruption, CtrlBreakIsNotedAndEndsTheWaitUnderWay) {
    // Run with its output to a file or a pipe, the test has no console to send the event in.
    if (GetConsoleWindow() == nullptr) AllocConsole();
    quarventa::cli::Interruption interruption;
    interruption.Arm();
    quarventa::cli::LoopWake wake;
    EXPECT_FALSE(interruption.Requested());
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
        // Wine 8 gives a program whose input and output are not a Windows console none to send
        // the event in (ERROR_INVALID_ACCESS); on Windows this runs.
        GTEST_SKIP() << "no console to send Ctrl+Break in (error " << GetLastError() << ")";
    }
    // The wait ends on the interruption's event, long before its own time is up; it is no
    // wake-up of the loop's.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wake.Wait(30000ms, &interruption));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the wait ran out its time";
    EXPECT_TRUE(interruption.Requested());
}

TEST(WindowsLoopWake, AWakeUpIsTakenOnce) {
    quarventa::cli::LoopWake wake;
    wake.Wake();
    EXPECT_TRUE(wake.Wait(0ms, nullptr));
    EXPECT_FALSE(wake.Wait(0ms, nullptr));
}

}  // namespace
