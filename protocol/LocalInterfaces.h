#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Ipv4Address.h"

namespace quarventa::protocol {

// This machine's IPv4 interface addresses and the broadcast addresses of its networks. A fixed
// table: read now and then, looked up per datagram.
class LocalInterfaces {
  public:
    static constexpr size_t kCapacity = 64;  // more than that are left out

    void AddOwn(Ipv4Address address);
    void AddBroadcast(Ipv4Address address);
    bool IsOwn(Ipv4Address address) const;
    bool IsBroadcast(Ipv4Address address) const;
    size_t OwnCount() const { return m_ownCount; }
    size_t BroadcastCount() const { return m_broadcastCount; }

  private:
    std::array<Ipv4Address, kCapacity> m_own{};
    size_t m_ownCount = 0;
    std::array<Ipv4Address, kCapacity> m_broadcasts{};
    size_t m_broadcastCount = 0;
};

// Where the interfaces are read from; tests hand in their own.
class InterfaceSource {
  public:
    virtual ~InterfaceSource() = default;
    virtual LocalInterfaces Read() = 0;
};

// The interfaces of the network namespace the calling thread is in (getifaddrs). Interfaces that
// are down count too: an address held is ours whether or not the link is up.
class SystemInterfaces : public InterfaceSource {
  public:
    LocalInterfaces Read() override;
};

}  // namespace quarventa::protocol
