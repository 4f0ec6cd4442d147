#pragma once

#include <cstdint>

namespace quarventa::cli {

// Ctrl+C (and SIGTERM, or Ctrl+Break on a console) for the commands that run on: the first one is
// noted and ends the wait that is under way; a second one ends the program at once, as if nothing
// had been installed. One per process.
class Interruption {
  public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // Until then the signals keep their default action.
    void Arm();
    bool Requested() const;
    // What the loop's wait watches: ready once an interruption was requested (an eventfd, or an
    // event's handle, as the platform's wait takes it).
    std::intptr_t WaitHandle() const { return m_handle; }

  private:
    std::intptr_t m_handle = -1;
    bool m_armed = false;
};

}  // namespace quarventa::cli
