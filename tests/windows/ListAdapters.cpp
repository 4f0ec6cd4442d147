// Prints what GetAdaptersAddresses shows a program of this Wine prefix: one line per IPv4
// address, "INDEX ADDRESS/PREFIX up|down loopback|other". The Wine tests compare it with the
// network namespace's own interfaces before anything of ours is sent.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdio>
#include <vector>

int main() {
    ULONG size = 64 * 1024;
    std::vector<unsigned char> list(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.data());
    const ULONG result =
        GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_DNS_SERVER, nullptr, adapters, &size);
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "GetAdaptersAddresses failed: %lu\n", result);
        return 1;
    }
    for (const IP_ADAPTER_ADDRESSES* a = adapters; a != nullptr; a = a->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (u->Address.lpSockaddr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            std::printf("%lu %s/%u %s %s\n", a->IfIndex, text,
                        static_cast<unsigned>(u->OnLinkPrefixLength),
                        a->OperStatus == IfOperStatusUp ? "up" : "down",
                        a->IfType == IF_TYPE_SOFTWARE_LOOPBACK ? "loopback" : "other");
        }
    }
    return 0;
}
