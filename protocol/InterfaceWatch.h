#pragma once

namespace quarventa::protocol {

// Tells whether this machine's links or IPv4 addresses may have changed since it was last
// asked, from the kernel's change notices (a routing socket), so the interfaces are read again
// only when they did. Watches the network namespace the calling thread was in when it was made.
// Where no notices can be had, every question is answered yes.
class InterfaceWatch {
  public:
    InterfaceWatch();
    ~InterfaceWatch();
    InterfaceWatch(const InterfaceWatch&) = delete;
    InterfaceWatch& operator=(const InterfaceWatch&) = delete;

    // Never blocks. True when a notice came, when some were lost, or when there is no socket.
    bool Changed();
    bool IsWatching() const { return m_socket >= 0; }

  private:
    int m_socket = -1;
};

}  // namespace quarventa::protocol
