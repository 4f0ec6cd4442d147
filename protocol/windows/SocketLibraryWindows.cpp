// Winsock 2, started once per process and left to the process's end.
#include "protocol/SocketLibrary.h"

#include "WindowsHeaders.h"

#include <cerrno>
#include <cstring>

#include "WinsockErrors.h"

namespace quarventa::protocol {

bool StartSocketLibrary() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int ErrnoFromWinsock(int error) {
    switch (error) {
        case WSAEADDRINUSE:
            return EADDRINUSE;
        case WSAEADDRNOTAVAIL:
            return EADDRNOTAVAIL;
        case WSAEACCES:
            return EACCES;
        case WSAEMSGSIZE:
            return EMSGSIZE;
        case WSAEWOULDBLOCK:
            return EAGAIN;
        case WSAEINTR:
            return EINTR;
        case WSAENETUNREACH:
            return ENETUNREACH;
        case WSAEHOSTUNREACH:
            return EHOSTUNREACH;
        case WSAENOBUFS:
            return ENOBUFS;
        case WSAEINVAL:
            return EINVAL;
        case WSAENOTSOCK:
            return ENOTSOCK;
        default:
            return error;
    }
}

void SetErrnoFromWinsock() {
    errno = ErrnoFromWinsock(WSAGetLastError());
}

std::string SocketErrorText(int error) {
    if (error < WSABASEERR) {
        return std::strerror(error);
    }
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = length > 0 && text ? std::string(text, length) : std::string();
    LocalFree(text);
    // The system's text ends its sentence with a line break.
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
        words.pop_back();
    }
    return words.empty() ? "Winsock error " + std::to_string(error) : words;
}

}  // namespace quarventa::protocol
