#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Lab.h"

namespace quarventa::testing {

// The built quarventa-cli, run in the lab's controller namespace with its stdout and stderr
// kept apart, as a script runs it.
class CliProcess {
  public:
    CliProcess(const Lab& lab, const std::vector<std::string>& args);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // The first complete stdout line from line number `from` on that matches, waiting up to
    // timeout.
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout, size_t from = 0);
    void Interrupt();
    // The exit status, -1 if it ended by a signal or is still running after timeout.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    const std::string& Stdout() const { return m_out; }
    const std::string& Stderr() const { return m_err; }
    std::vector<std::string> StdoutLines() const;

  private:
    // Reads what is there, waiting up to timeout for something; false once both pipes closed.
    bool Collect(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
    std::optional<int> m_status;
};

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
    std::chrono::milliseconds took{0};
};

// Runs it to its end.
CliResult RunCli(const Lab& lab, const std::vector<std::string>& args);

std::string CliPath();

}  // namespace quarventa::testing
