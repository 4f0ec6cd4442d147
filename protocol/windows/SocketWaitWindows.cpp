// The wait on Winsock's network event for the socket and an event of our own to wake it.
#include "protocol/SocketWait.h"

#include "WindowsHeaders.h"

#include <thread>

namespace quarventa::protocol {

struct SocketWait::Handles {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT readable = WSA_INVALID_EVENT;
    HANDLE wake = nullptr;
};

SocketWait::SocketWait() : m_handles(std::make_unique<Handles>()) {}

SocketWait::~SocketWait() {
    Close();
}

bool SocketWait::Open(NativeSocket socket) {
    Close();
    Handles& h = *m_handles;
    h.socket = static_cast<SOCKET>(socket);
    h.readable = WSACreateEvent();
    // Manual reset: once woken, every later wait sees it too, as an eventfd left unread.
    h.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The socket becomes non-blocking, which the receiving side expects anyway.
    if (h.readable == WSA_INVALID_EVENT || h.wake == nullptr ||
        WSAEventSelect(h.socket, h.readable, FD_READ) != 0) {
        Close();
        return false;
    }
    return true;
}

void SocketWait::Close() {
    Handles& h = *m_handles;
    if (h.readable != WSA_INVALID_EVENT) {
        if (h.socket != INVALID_SOCKET) {
            WSAEventSelect(h.socket, nullptr, 0);
        }
        WSACloseEvent(h.readable);
    }
    if (h.wake != nullptr) {
        CloseHandle(h.wake);
    }
    h = Handles{};
}

SocketWait::Event SocketWait::Wait() {
    Handles& h = *m_handles;
    // The wake-up first, so it is reported when both are set.
    const WSAEVENT events[2] = {h.wake, h.readable};
    const DWORD which = WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE);
    if (which == WSA_WAIT_EVENT_0) {
        return Event::Woken;
    }
    if (which == WSA_WAIT_EVENT_0 + 1) {
        // Reset before the caller reads: a datagram that comes after its last read sets it again
        // (each receive call re-arms FD_READ).
        WSAResetEvent(h.readable);
        return Event::Readable;
    }
    return Event::Failed;
}

bool SocketWait::Sleep(std::chrono::milliseconds delay) {
    const DWORD result = WaitForSingleObject(m_handles->wake, static_cast<DWORD>(delay.count()));
    if (result == WAIT_FAILED) {
        std::this_thread::sleep_for(delay);
    }
    return result == WAIT_OBJECT_0;
}

void SocketWait::Wake() {
    SetEvent(m_handles->wake);
}

}  // namespace quarventa::protocol
