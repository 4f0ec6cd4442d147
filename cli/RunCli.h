#pragma once

namespace quarventa::cli {

// The whole program: returns its exit status.
int RunCli(int argc, const char* const* argv);

}  // namespace quarventa::cli
