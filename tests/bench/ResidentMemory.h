#pragma once

namespace quarventa::bench {

// This process's resident memory in KiB, or -1 when it cannot be read. On Linux the kernel's
// VmRSS; on Windows the working set, which Wine fills from the same VmRSS, so the two builds'
// figures count alike.
long ResidentKib();

}  // namespace quarventa::bench
