#include "cli/ProcessSetup.h"

#include <csignal>

namespace quarventa::cli {

void PrepareProcess() {
    std::signal(SIGPIPE, SIG_IGN);  // a write to it fails instead; a terminal takes UTF-8 as is
}

}  // namespace quarventa::cli
