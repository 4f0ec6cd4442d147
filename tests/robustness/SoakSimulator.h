#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ChildInNamespace.h"
#include "Lab.h"

namespace quarventa::testing {

// The unit simulator in a lab's units namespace, for long runs: its log is read on from where
// the last look ended (it grows all the time), and waiting for a command keeps the test's event
// loop running, so the window goes on working meanwhile.
class SoakSimulator {
  public:
    SoakSimulator(const Lab& lab, std::string logPath);
    ~SoakSimulator();
    SoakSimulator(const SoakSimulator&) = delete;
    SoakSimulator& operator=(const SoakSimulator&) = delete;

    bool IsRunning() const { return m_ready; }
    // Runs one command line; its log record, or nullopt when it was not run within 5 s.
    std::optional<LogRecord> Command(const std::string& line);
    // Stops the simulator (SIGTERM) and returns its exit code, -1 if it had none to give.
    int Stop();

  private:
    // Reads what the log gained; returns the records in it.
    std::vector<LogRecord> ReadOn();
    std::optional<LogRecord> WaitFor(const std::string& direction, uint64_t seq);

    std::string m_logPath;
    // An instrumented simulator checks for leaks on the way out: it is given time for that.
    ChildInNamespace m_process{std::chrono::seconds(10)};
    uint64_t m_commands = 0;
    std::string m_partial;
    long long m_offset = 0;
    bool m_ready = false;
};

}  // namespace quarventa::testing
