#include "LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace quarventa::unitsim {

std::vector<LocalAddress> ListLocalAddresses() {
    std::vector<LocalAddress> local;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return local;
    }
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        const auto* address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask);
        local.push_back(
            {ntohl(address->sin_addr.s_addr), mask ? ntohl(mask->sin_addr.s_addr) : 0xFFFFFF00u});
    }
    freeifaddrs(list);
    std::sort(local.begin(), local.end(),
              [](const LocalAddress& x, const LocalAddress& y) { return x.address < y.address; });
    return local;
}

}  // namespace quarventa::unitsim
