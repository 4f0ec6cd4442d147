#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarventa::bench {

// Where a window program of the benchmark runs: Qt's platform plugin and, for xcb, the display.
struct Platform {
    std::string name;  // as the table shows it
    std::string qpa;   // "offscreen", "xcb"
    std::string display;
};

// A program of the benchmark's own run as a child on a platform, in the calling thread's
// network namespace, its standard output read line by line. Killed in the destructor.
class ProbeProcess {
  public:
    using Clock = std::chrono::steady_clock;

    // wrapper: a command to run the program under (a profiler), none when empty.
    ProbeProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const Platform& platform, const std::vector<std::string>& wrapper = {});
    ~ProbeProcess();
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    Clock::time_point StartTime() const { return m_start; }
    // The first line from here on that begins with word; nullopt when none came in time.
    std::optional<std::string> WaitForLine(const std::string& word,
                                           std::chrono::milliseconds timeout);
    // Waits for it to end by itself; false when it still ran after timeout (the destructor
    // then kills it).
    bool WaitForExit(std::chrono::milliseconds timeout);
    // CPU time of all its threads so far, as the scheduler counts it (nanosecond resolution,
    // unlike the clock ticks of /proc/PID/stat).
    double CpuSeconds() const;

    // One thread's share so far: its name, CPU time and how often it was put on a CPU (about
    // once per wake-up when it mostly sleeps).
    struct ThreadUse {
        int id = 0;
        std::string name;
        double cpuSeconds = 0;
        uint64_t timesRun = 0;
    };
    std::vector<ThreadUse> Threads() const;

  private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_buffered;
    Clock::time_point m_start;
};

// The benchmark's own programs lie beside it.
std::string ProgramPath(const char* name);

}  // namespace quarventa::bench
