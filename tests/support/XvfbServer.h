#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quarventa::testing {

// An X server (Xvfb) started on the first free display: -displayfd has the server pick one and
// write its number, so parallel tests never clash. The caller ends it (kill and waitpid on pid).
struct XvfbServer {
    pid_t pid = -1;       // -1: it did not start, or never said its display
    std::string display;  // ":N"
};

// Waits until the server has said its display, up to 10 s. options: more of Xvfb's own.
XvfbServer StartXvfb(const std::vector<std::string>& options = {});

}  // namespace quarventa::testing
