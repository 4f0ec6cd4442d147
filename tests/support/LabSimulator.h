#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChildInNamespace.h"
#include "LogRecord.h"

namespace quarventa::testing {

// One quarventa-unit-sim process in a lab namespace, its command pipe and its JSON wire log.
class LabSimulator {
  public:
    // logPath: where it logs; outputPath: its standard output and error; namespacePath: the
    // namespace it runs in.
    LabSimulator(std::string logPath, std::string outputPath, std::string namespacePath);
    ~LabSimulator();
    LabSimulator(const LabSimulator&) = delete;
    LabSimulator& operator=(const LabSimulator&) = delete;

    // Starts it with the config text (empty: its defaults) and waits until it is ready; returns
    // why it did not start, empty when it did.
    std::string Start(const std::string& config);

    // Sends one line to the simulator and waits until it has run it; true when it succeeded.
    bool Command(const std::string& line,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

    std::vector<std::string> LogLines() const;
    std::vector<LogRecord> LogRecords() const;
    // The first record at or after line fromLine that matches, waiting up to timeout.
    std::optional<LogRecord> WaitForLog(const std::function<bool(const LogRecord&)>& match,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                        size_t fromLine = 0) const;
    const std::string& LogPath() const { return m_logPath; }
    const std::string& OutputPath() const { return m_outputPath; }
    bool Running();
    // Stops it (SIGTERM) and returns its exit code, -1 if it had none to give.
    int Stop();

  private:
    std::string m_logPath;
    std::string m_outputPath;
    std::string m_namespacePath;
    ChildInNamespace m_process{std::chrono::seconds(2)};
    uint64_t m_commands = 0;
};

}  // namespace quarventa::testing
