#include "protocol/SocketLibrary.h"

#include <cstring>

namespace quarventa::protocol {

bool StartSocketLibrary() {
    return true;  // the sockets are the kernel's own: nothing to start
}

std::string SocketErrorText(int error) {
    return std::strerror(error);
}

}  // namespace quarventa::protocol
