#include "InterfaceWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace quarventa::protocol {

InterfaceWatch::InterfaceWatch() {
    m_socket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_socket < 0) {
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Links going up, down or away, and IPv4 addresses coming and going.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

InterfaceWatch::~InterfaceWatch() {
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

bool InterfaceWatch::Changed() {
    if (m_socket < 0) {
        return true;
    }
    // What the notices say does not matter: any of them means read the interfaces again.
    bool changed = false;
    std::array<uint8_t, 8192> notices;
    for (;;) {
        const ssize_t n = recv(m_socket, notices.data(), notices.size(), MSG_DONTWAIT);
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
