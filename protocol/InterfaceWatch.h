#pragma once

#include <memory>

namespace quarventa::protocol {

// Tells whether this machine's links or IPv4 addresses may have changed since it was last
// asked, from the system's change notices, so the interfaces are read again only when they did.
// Watches the network namespace the calling thread was in when it was made. Where no notices can
// be had, every question is answered yes; where the notices may stay silent, a yes comes now and
// then all the same.
class InterfaceWatch {
  public:
    InterfaceWatch();
    ~InterfaceWatch();
    InterfaceWatch(const InterfaceWatch&) = delete;
    InterfaceWatch& operator=(const InterfaceWatch&) = delete;

    // Never blocks. True when a notice came, when some were lost, or when there are none to be
    // had.
    bool Changed();
    bool IsWatching() const;

  private:
    struct Notices;
    std::unique_ptr<Notices> m_notices;
};

}  // namespace quarventa::protocol
