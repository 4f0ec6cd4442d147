#include "protocol/InterfaceName.h"

#include "WindowsHeaders.h"

namespace quarventa::protocol {

std::string InterfaceName(InterfaceIndex index) {
    char name[IF_MAX_STRING_SIZE + 1] = {};
    return if_indextoname(index, name) ? std::string(name) : std::to_string(index);
}

}  // namespace quarventa::protocol
