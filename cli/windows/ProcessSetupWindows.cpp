#include "cli/ProcessSetup.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace quarventa::cli {

void PrepareProcess() {
    // The same bytes as on Linux: lines end in '\n' alone, and a console shows the UTF-8 as such.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace quarventa::cli
