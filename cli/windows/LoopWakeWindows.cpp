// The wait on an auto-reset event, beside the interruption's event.
#include "cli/LoopWake.h"

#include <windows.h>

namespace quarventa::cli {

struct LoopWake::Handles {
    HANDLE wake = nullptr;
};

LoopWake::LoopWake() : m_handles(std::make_unique<Handles>()) {
    m_handles->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

LoopWake::~LoopWake() {
    if (m_handles->wake != nullptr) {
        CloseHandle(m_handles->wake);
    }
}

void LoopWake::Wake() {
    SetEvent(m_handles->wake);
}

bool LoopWake::Wait(std::chrono::milliseconds timeout, const Interruption* interruption) {
    HANDLE handles[2] = {m_handles->wake, nullptr};
    DWORD count = 1;
    if (interruption && interruption->WaitHandle() != 0) {
        handles[count++] = reinterpret_cast<HANDLE>(interruption->WaitHandle());
    }
    // Taking the wake-up resets it: the drain that follows reads all there is.
    return WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(timeout.count())) ==
           WAIT_OBJECT_0;
}

}  // namespace quarventa::cli
