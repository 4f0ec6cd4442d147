#include "LocalInterfaces.h"

#include <algorithm>

namespace quarventa::protocol {

namespace {

template <typename Value>
void Add(std::array<Value, LocalInterfaces::kCapacity>& table, size_t& count, Value value) {
    if (count < table.size() &&
        std::find(table.begin(), table.begin() + count, value) == table.begin() + count) {
        table[count++] = value;
    }
}

bool Holds(const std::array<Ipv4Address, LocalInterfaces::kCapacity>& table, size_t count,
           Ipv4Address address) {
    return std::find(table.begin(), table.begin() + count, address) != table.begin() + count;
}

}  // namespace

void LocalInterfaces::AddOwn(Ipv4Address address) {
    Add(m_own, m_ownCount, address);
}

void LocalInterfaces::AddBroadcast(Ipv4Address address) {
    Add(m_broadcasts, m_broadcastCount, address);
}

void LocalInterfaces::AddNetwork(Ipv4Address address, Ipv4Address mask) {
    constexpr uint32_t kWidestHostPart = 0xFFFFFFFCu;  // a /30 is the last with a broadcast
    if ((mask.Value() & kWidestHostPart) != kWidestHostPart) {
        AddBroadcast(Ipv4Address(address.Value() | ~mask.Value()));
    }
}

void LocalInterfaces::AddBroadcastInterface(InterfaceIndex index) {
    // if_nametoindex gives 0 when the interface has gone since the list was made, and 0 is
    // kAnyInterface, which must not be listed as a real one.
    if (index != kAnyInterface) {
        Add(m_broadcastInterfaces, m_broadcastInterfaceCount, index);
    }
}

bool LocalInterfaces::IsOwn(Ipv4Address address) const {
    return Holds(m_own, m_ownCount, address);
}

bool LocalInterfaces::IsBroadcast(Ipv4Address address) const {
    return Holds(m_broadcasts, m_broadcastCount, address);
}

}  // namespace quarventa::protocol
