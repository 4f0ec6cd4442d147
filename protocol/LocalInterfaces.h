#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "InterfaceWatch.h"
#include "Ipv4Address.h"

namespace quarventa::protocol {

// A network interface as the kernel numbers it.
using InterfaceIndex = uint32_t;
// No interface in particular: the routing table picks one.
inline constexpr InterfaceIndex kAnyInterface = 0;

// This machine's IPv4 interface addresses, the broadcast addresses of its networks, and the
// interfaces a broadcast can leave by. Fixed tables: read now and then, looked up per datagram.
class LocalInterfaces {
  public:
    static constexpr size_t kCapacity = 64;  // more than that are left out

    void AddOwn(Ipv4Address address);
    void AddBroadcast(Ipv4Address address);
    // The broadcast address of the network the address and mask make, whether or not the
    // interface was given one (`ip addr add 10.0.0.1/24` leaves it without): a datagram to it
    // still reaches every host there. Networks of /31 and /32 have none.
    void AddNetwork(Ipv4Address address, Ipv4Address mask);
    // An interface that is up, not loopback, can broadcast and holds an IPv4 address.
    void AddBroadcastInterface(InterfaceIndex index);
    bool IsOwn(Ipv4Address address) const;
    bool IsBroadcast(Ipv4Address address) const;
    size_t OwnCount() const { return m_ownCount; }
    size_t BroadcastCount() const { return m_broadcastCount; }
    std::span<const InterfaceIndex> BroadcastInterfaces() const {
        return {m_broadcastInterfaces.data(), m_broadcastInterfaceCount};
    }

  private:
    std::array<Ipv4Address, kCapacity> m_own{};
    size_t m_ownCount = 0;
    std::array<Ipv4Address, kCapacity> m_broadcasts{};
    size_t m_broadcastCount = 0;
    std::array<InterfaceIndex, kCapacity> m_broadcastInterfaces{};
    size_t m_broadcastInterfaceCount = 0;
};

// Where the interfaces are read from; tests hand in their own.
class InterfaceSource {
  public:
    virtual ~InterfaceSource() = default;
    virtual LocalInterfaces Read() = 0;
    // False only when Read would certainly return what it returned last time.
    virtual bool MayHaveChanged() { return true; }
};

// The interfaces of the network namespace the calling thread is in (getifaddrs). For our own
// addresses interfaces that are down count too: an address held is ours whether or not the link
// is up. A broadcast leaves only by an interface that is up and running. Knows of changes in
// the namespace it was made in.
class SystemInterfaces : public InterfaceSource {
  public:
    LocalInterfaces Read() override;
    bool MayHaveChanged() override { return m_watch.Changed(); }

  private:
    InterfaceWatch m_watch;
};

}  // namespace quarventa::protocol
