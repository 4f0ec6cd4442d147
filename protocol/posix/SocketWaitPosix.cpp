// The wait on poll(2), woken through an eventfd.
#include "protocol/SocketWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace quarventa::protocol {

struct SocketWait::Handles {
    int socket = -1;
    int wake = -1;
};

SocketWait::SocketWait() : m_handles(std::make_unique<Handles>()) {}

SocketWait::~SocketWait() {
    Close();
}

bool SocketWait::Open(NativeSocket socket) {
    Close();
    m_handles->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_handles->wake < 0) {
        return false;
    }
    m_handles->socket = socket;
    return true;
}

void SocketWait::Close() {
    if (m_handles->wake >= 0) {
        ::close(m_handles->wake);
    }
    *m_handles = Handles{};
}

SocketWait::Event SocketWait::Wait() {
    pollfd fds[2] = {{m_handles->socket, POLLIN, 0}, {m_handles->wake, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A handle poll no longer knows fails again at once, as a failed poll does.
        if (ready < 0 || (fds[0].revents & POLLNVAL) != 0) {
            return Event::Failed;
        }
        if (fds[1].revents != 0) {
            return Event::Woken;
        }
        if (fds[0].revents != 0) {
            return Event::Readable;
        }
    }
}

bool SocketWait::Sleep(std::chrono::milliseconds delay) {
    pollfd wake = {m_handles->wake, POLLIN, 0};
    const int ready = poll(&wake, 1, static_cast<int>(delay.count()));
    if (ready < 0 && errno != EINTR) {
        // Where even this poll fails, a plain sleep.
        std::this_thread::sleep_for(delay);
    }
    return ready > 0;
}

void SocketWait::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_handles->wake, &one, sizeof one);
}

}  // namespace quarventa::protocol
