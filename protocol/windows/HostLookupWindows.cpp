#include "protocol/HostLookup.h"

#include "WindowsHeaders.h"

#include "protocol/SocketLibrary.h"

namespace quarventa::protocol {

uint32_t DottedAddress(const char* text) {
    return ntohl(inet_addr(text));
}

uint32_t LookUpHostName(const char* name) {
    if (!StartSocketLibrary()) {
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) {
        return 0;
    }
    uint32_t address = 0;
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            address = ntohl(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    freeaddrinfo(result);
    return address;
}

}  // namespace quarventa::protocol
