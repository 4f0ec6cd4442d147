#include "ResolveAddress.h"

#include "HostLookup.h"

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

}  // namespace

Ipv4Address ResolveAddress(const char* text) {
    if (text == nullptr || *text == '\0') {
        return Ipv4Address();
    }
    return Ipv4Address(IsDottedText(text) ? DottedAddress(text) : LookUpHostName(text));
}

}  // namespace quarventa::protocol
