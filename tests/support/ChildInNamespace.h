#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quarventa::testing {

// A program of ours run in a network namespace (a lab's), its standard input a pipe this side
// writes lines to, its standard output and error to a file or nowhere.
class ChildInNamespace {
  public:
    // stopGrace: how long Stop waits after SIGTERM before SIGKILL.
    explicit ChildInNamespace(std::chrono::milliseconds stopGrace) : m_stopGrace(stopGrace) {}
    ~ChildInNamespace();
    ChildInNamespace(const ChildInNamespace&) = delete;
    ChildInNamespace& operator=(const ChildInNamespace&) = delete;

    // outputPath empty: the output goes nowhere. Returns why it did not start, empty when it did.
    std::string Start(const std::vector<std::string>& argv, const std::string& namespacePath,
                      const std::string& outputPath);
    // One line to its standard input; false when it could not be written whole.
    bool WriteLine(const std::string& line);
    bool Running();
    // SIGTERM, then SIGKILL once the grace is over; its exit code, -1 if it had none to give.
    int Stop();

  private:
    const std::chrono::milliseconds m_stopGrace;
    pid_t m_pid = -1;
    int m_input = -1;
};

}  // namespace quarventa::testing
