/*
 * Turns what was typed, a dotted address or a host name, into a host-order address. Blank text and
 * names that do not resolve give 0.0.0.0.
 */
#include "ResolveAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace quarventa::protocol {

namespace {

// Digits and dots alone never reach the resolver, which could block on a lookup. Empty text would
// pass too, but ResolveAddress has returned by then.
bool IsDottedText(const char* text) {
    for (const char* p = text; *p; ++p) {
        if ((*p < '0' || *p > '9') && *p != '.') {
            return false;
        }
    }
    return true;
}

// Network order, as the resolver gives it.
uint32_t LookUpHost(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) {
        return 0;
    }
    uint32_t address = 0;
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            // Copied before freeaddrinfo releases the list.
            address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(result);
    return address;
}

}  // namespace

Ipv4Address ResolveAddress(const char* text) {
    if (text == nullptr || *text == '\0') {
        return Ipv4Address();
    }
    // Both branches give network order, so one ntohl serves them.
    return Ipv4Address(ntohl(IsDottedText(text) ? inet_addr(text) : LookUpHost(text)));
}

}  // namespace quarventa::protocol
