// The interfaces from getifaddrs.
#include "protocol/LocalInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace quarventa::protocol {

namespace {

Ipv4Address HostOrder(const sockaddr* address) {
    return Ipv4Address(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
}

bool CanBroadcastFrom(const ifaddrs& entry) {
    const unsigned needed = IFF_UP | IFF_RUNNING | IFF_BROADCAST;
    return (entry.ifa_flags & needed) == needed && (entry.ifa_flags & IFF_LOOPBACK) == 0;
}

}  // namespace

LocalInterfaces SystemInterfaces::Read() {
    LocalInterfaces interfaces;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return interfaces;
    }
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const Ipv4Address own = HostOrder(i->ifa_addr);
        interfaces.AddOwn(own);
        // An address given no broadcast comes back with itself in that place.
        if ((i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr != nullptr &&
            i->ifa_broadaddr->sa_family == AF_INET && HostOrder(i->ifa_broadaddr) != own) {
            interfaces.AddBroadcast(HostOrder(i->ifa_broadaddr));
        }
        if ((i->ifa_flags & IFF_LOOPBACK) == 0 && i->ifa_netmask != nullptr &&
            i->ifa_netmask->sa_family == AF_INET) {
            interfaces.AddNetwork(own, HostOrder(i->ifa_netmask));
        }
        if (CanBroadcastFrom(*i)) {
            // An interface with several addresses is listed once.
            interfaces.AddBroadcastInterface(if_nametoindex(i->ifa_name));
        }
    }
    freeifaddrs(list);
    return interfaces;
}

}  // namespace quarventa::protocol
