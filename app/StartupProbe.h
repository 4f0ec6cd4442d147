#pragma once

namespace quarventa::app {

// For the start-up benchmark: with QUARVENTA_STARTUP_PROBE=1 in the environment, the first
// painted frame prints "first-frame rss-kib=<resident KiB>" on standard output and ends the
// program. Without it, nothing happens.
void OnFirstFrame();

}  // namespace quarventa::app
