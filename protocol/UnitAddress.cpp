#include "UnitAddress.h"

namespace quarventa::protocol {

namespace {

constexpr uint32_t kMulticastMask = 0xF0000000;
constexpr uint32_t kMulticastNet = 0xE0000000;  // 224.0.0.0/4
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;

}  // namespace

bool IsSingleUnitAddress(uint32_t address, const LocalInterfaces& interfaces) {
    return address != 0 && address != kLimitedBroadcast &&
           (address & kMulticastMask) != kMulticastNet && !interfaces.IsBroadcast(address);
}

}  // namespace quarventa::protocol
