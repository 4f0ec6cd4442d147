/*
 * Rejects addresses that cannot name one unit, checking fixed ranges before the interface list.
 */
#include "UnitAddress.h"

namespace quarventa::protocol {

namespace {

constexpr uint32_t kMulticastMask = 0xF0000000;
constexpr uint32_t kMulticastNet = 0xE0000000;  // 224.0.0.0/4

}  // namespace

bool IsSingleUnitAddress(Ipv4Address address, const LocalInterfaces& interfaces) {
    return !address.IsUnspecified() && address != Ipv4Address::LimitedBroadcast() &&
           (address.Value() & kMulticastMask) != kMulticastNet && !interfaces.IsBroadcast(address);
}

}  // namespace quarventa::protocol
