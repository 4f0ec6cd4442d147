// The wait on poll(2), woken through an eventfd.
#include "cli/LoopWake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace quarventa::cli {

struct LoopWake::Handles {
    int wake = -1;
};

LoopWake::LoopWake() : m_handles(std::make_unique<Handles>()) {
    m_handles->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

LoopWake::~LoopWake() {
    if (m_handles->wake >= 0) {
        close(m_handles->wake);
    }
}

void LoopWake::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_handles->wake, &one, sizeof one);
}

bool LoopWake::Wait(std::chrono::milliseconds timeout, const Interruption* interruption) {
    pollfd fds[2] = {{m_handles->wake, POLLIN, 0},
                     {interruption ? static_cast<int>(interruption->WaitHandle()) : -1, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) {
        return false;  // the time is up, or a signal: the caller looks again
    }
    if ((fds[0].revents & POLLIN) == 0) {
        return false;
    }
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = read(m_handles->wake, &count, sizeof count);
    return true;
}

}  // namespace quarventa::cli
