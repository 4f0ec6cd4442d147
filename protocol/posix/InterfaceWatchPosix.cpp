#include "protocol/InterfaceWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace quarventa::protocol {

// A routing socket that the kernel's notices arrive on; -1 where it could not be had.
struct InterfaceWatch::Notices {
    int socket = -1;
};

InterfaceWatch::InterfaceWatch() : m_notices(std::make_unique<Notices>()) {
    int& watched = m_notices->socket;
    watched = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (watched < 0) {
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Links going up, down or away, and IPv4 addresses coming and going.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (bind(watched, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(watched);
        watched = -1;
    }
}

InterfaceWatch::~InterfaceWatch() {
    if (m_notices->socket >= 0) {
        ::close(m_notices->socket);
    }
}

bool InterfaceWatch::IsWatching() const {
    return m_notices->socket >= 0;
}

bool InterfaceWatch::Changed() {
    const int watched = m_notices->socket;
    if (watched < 0) {
        return true;
    }
    // What the notices say does not matter: any of them means read the interfaces again.
    bool changed = false;
    std::array<uint8_t, 8192> notices;
    for (;;) {
        const ssize_t n = recv(watched, notices.data(), notices.size(), MSG_DONTWAIT);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // ENOBUFS: notices were lost while the socket was full, so something changed.
        return changed || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

}  // namespace quarventa::protocol
