// The interfaces from GetAdaptersAddresses.
#include "protocol/LocalInterfaces.h"

#include "WindowsHeaders.h"

#include <vector>

namespace quarventa::protocol {

namespace {

Ipv4Address HostOrder(const SOCKADDR* address) {
    return Ipv4Address(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
}

Ipv4Address MaskOfLength(unsigned length) {
    return Ipv4Address(length == 0 ? 0u : (length >= 32 ? ~0u : ~0u << (32 - length)));
}

// The list grows between the call that sizes it and the one that fills it when an adapter comes
// meanwhile: a few tries.
std::vector<unsigned char> ReadAdapters() {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                             GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> list;
    for (int attempt = 0; attempt < 4; ++attempt) {
        list.resize(size);
        const ULONG result = GetAdaptersAddresses(
            AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.data()), &size);
        if (result == ERROR_SUCCESS) {
            return list;
        }
        if (result != ERROR_BUFFER_OVERFLOW) {
            break;
        }
    }
    return {};
}

}  // namespace

LocalInterfaces SystemInterfaces::Read() {
    LocalInterfaces interfaces;
    std::vector<unsigned char> list = ReadAdapters();
    if (list.empty()) {
        return interfaces;
    }
    for (const auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list.data()); a != nullptr;
         a = a->Next) {
        const bool loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        bool holdsIpv4 = false;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr;
             u = u->Next) {
            const SOCKADDR* address = u->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET) {
                continue;
            }
            holdsIpv4 = true;
            const Ipv4Address own = HostOrder(address);
            // An address held is ours whether or not the link is up.
            interfaces.AddOwn(own);
            if (!loopback) {
                // Windows keeps no broadcast address of its own: the prefix makes it.
                interfaces.AddNetwork(own, MaskOfLength(u->OnLinkPrefixLength));
            }
        }
        if (holdsIpv4 && !loopback && a->OperStatus == IfOperStatusUp) {
            interfaces.AddBroadcastInterface(a->IfIndex);
        }
    }
    return interfaces;
}

}  // namespace quarventa::protocol
