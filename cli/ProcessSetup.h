#pragma once

namespace quarventa::cli {

// What the process needs of the system before a command runs: a closed pipe on stdout must not
// end a switch half-way, and the output's UTF-8 must reach a console as UTF-8.
void PrepareProcess();

}  // namespace quarventa::cli
