#pragma once

namespace quarventa::cli {

// Ctrl+C (and SIGTERM) for the commands that run on: the first one is noted and ends the wait
// that is under way; a second one ends the program at once, as if nothing had been installed.
// One per process.
class Interruption {
  public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // Until then the signals keep their default action.
    void Arm();
    bool Requested() const;
    // Readable once an interruption was requested.
    int Fd() const { return m_fd; }

  private:
    int m_fd = -1;
    bool m_armed = false;
};

}  // namespace quarventa::cli
