#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "protocol/Ipv4Address.h"

namespace quarventa::server::osc {

// An IPv4 network as ADDR/LEN; its address bits beyond the length are cleared.
struct Ipv4Network {
    protocol::Ipv4Address base;
    int length = 32;

    bool Holds(protocol::Ipv4Address address) const;
    // ADDR/LEN or a bare ADDR (/32); none for anything else.
    static std::optional<Ipv4Network> Parse(std::string_view text);
};

// The senders OSC listens to. Loopback alone when no network is given, as a server bound to
// loopback hears only this machine anyway.
class OscAllowList {
  public:
    explicit OscAllowList(std::vector<Ipv4Network> networks = {});
    bool Allows(protocol::Ipv4Address sender) const;

  private:
    std::vector<Ipv4Network> m_networks;
};

// Where OSC listens: PORT (on 127.0.0.1) or ADDR:PORT; none for anything else.
std::optional<protocol::Endpoint> ParseOscListen(std::string_view text);

}  // namespace quarventa::server::osc
