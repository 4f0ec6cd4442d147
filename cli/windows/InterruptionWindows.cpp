// Ctrl+C and Ctrl+Break through the console's control handler, which Windows runs on a thread of
// its own; the event it sets is what the loop's wait watches.
#include "cli/Interruption.h"

#include <windows.h>

#include <atomic>

namespace quarventa::cli {

namespace {

std::atomic<bool> g_requested{false};
std::atomic<HANDLE> g_event{nullptr};

BOOL WINAPI OnControl(DWORD control) {
    if (control != CTRL_C_EVENT && control != CTRL_BREAK_EVENT) {
        return FALSE;  // closing the console, logging off: the system's own way
    }
    // The second one is left to the next handler, the system's, which ends the program.
    if (g_requested.exchange(true)) {
        return FALSE;
    }
    if (const HANDLE event = g_event.load()) {
        SetEvent(event);
    }
    return TRUE;
}

}  // namespace

Interruption::Interruption()
    : m_handle(reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {
    g_event.store(reinterpret_cast<HANDLE>(m_handle));
}

Interruption::~Interruption() {
    if (m_armed) {
        SetConsoleCtrlHandler(OnControl, FALSE);
    }
    g_event.store(nullptr);
    if (m_handle != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    }
}

void Interruption::Arm() {
    SetConsoleCtrlHandler(OnControl, TRUE);
    m_armed = true;
}

bool Interruption::Requested() const {
    return g_requested.load();
}

}  // namespace quarventa::cli
