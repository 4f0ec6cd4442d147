#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quarventa::testing {

// A program run in the background, its standard output and error going to files, found on
// PATH. Ended (SIGTERM, then SIGKILL) and waited for in the destructor if still running.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath,
                 const std::string& errorPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // SIGTERM, then waits up to timeout; returns the exit code, -1 for none.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for the program to end by itself; returns the exit code, -1 for none.
    int Wait();

  private:
    pid_t m_pid = -1;
};

std::string ReadWholeFile(const std::string& path);

}  // namespace quarventa::testing
