#pragma once

#include <vector>

#include "BenchTable.h"

namespace quarventa::bench {

// Datagrams per second through UdpTransport, the inbox and the UI-side drain into
// DispatchFrame, beside a bare blocking recvfrom loop on the same kind of socket.
std::vector<Row> MeasureReceiverPipeline();

}  // namespace quarventa::bench
