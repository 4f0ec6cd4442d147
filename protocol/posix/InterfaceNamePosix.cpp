#include "protocol/InterfaceName.h"

#include <net/if.h>

namespace quarventa::protocol {

std::string InterfaceName(InterfaceIndex index) {
    char name[IF_NAMESIZE] = {};
    return if_indextoname(index, name) ? std::string(name) : std::to_string(index);
}

}  // namespace quarventa::protocol
