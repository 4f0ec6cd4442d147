#pragma once

#include <chrono>
#include <memory>

#include "Interruption.h"

namespace quarventa::cli {

// The program's loop asleep between datagrams: woken by the receiving thread, or by an
// interruption while one may end the wait.
class LoopWake {
  public:
    LoopWake();
    ~LoopWake();
    LoopWake(const LoopWake&) = delete;
    LoopWake& operator=(const LoopWake&) = delete;

    // From any thread.
    void Wake();
    // At most timeout; true when a wake-up came (it is taken). interruption: also ends the wait
    // once requested; nullptr when it may not.
    bool Wait(std::chrono::milliseconds timeout, const Interruption* interruption);

  private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

}  // namespace quarventa::cli
