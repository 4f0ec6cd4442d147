#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LogRecord.h"

namespace quarventa::testing {

struct LabOptions {
    int units = 3;       // unit addresses on the units' side: .10, .11, ...
    std::string config;  // the simulator's config text; empty: its defaults
    bool startSimulator = true;
};

// A private lab network (tools/lab.sh) with a unique name, and the unit simulator running in
// its units' namespace. Everything is removed in the destructor; a stale lab of the same name
// is removed first. Use QUARVENTA_REQUIRE_LAB(lab) at the start of a test.
class Lab {
  public:
    explicit Lab(LabOptions options = {});
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    bool IsUp() const { return m_problem.empty(); }
    // True when this process cannot build namespaces at all (not root): tests skip.
    bool CannotBuildHere() const { return m_cannotBuild; }
    const std::string& Problem() const { return m_problem; }

    const std::string& Name() const { return m_name; }
    // Host-order numbers.
    uint32_t ControllerAddress() const { return m_controllerAddress; }
    const std::vector<uint32_t>& UnitAddresses() const { return m_unitAddresses; }
    std::string ControllerAddressText() const;
    std::vector<std::string> UnitAddressTexts() const;

    // Moves the calling thread into the controller's namespace: sockets it creates from then
    // on (and threads it starts) live there. The destructor moves it back.
    bool EnterControllerNamespace();
    bool LeaveControllerNamespace();

    // Sends one line to the simulator and waits until it has run it; true when it succeeded.
    bool Command(const std::string& line,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

    std::vector<std::string> LogLines() const;
    std::vector<LogRecord> LogRecords() const;
    // The first record at or after line fromLine that matches, waiting up to timeout.
    std::optional<LogRecord> WaitForLog(const std::function<bool(const LogRecord&)>& match,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                        size_t fromLine = 0) const;
    std::string LogPath() const { return m_directory + "/sim.log"; }
    // The simulator's standard output and error.
    std::string OutputPath() const { return m_directory + "/sim.out"; }
    bool SimulatorRunning();
    // Stops the simulator (SIGTERM) and returns its exit code, -1 if it had none to give.
    int StopSimulator();

    std::string NamespacePath(bool controller) const;

  private:
    bool BuildNetwork(int units);
    bool StartSimulator(const std::string& config);

    std::string m_name;
    std::string m_problem;
    bool m_cannotBuild = false;
    bool m_networkBuilt = false;
    std::string m_directory;
    uint32_t m_controllerAddress = 0;
    std::vector<uint32_t> m_unitAddresses;
    pid_t m_simulator = -1;
    int m_simulatorInput = -1;
    uint64_t m_commands = 0;
    int m_originalNamespace = -1;
    std::optional<std::thread::id> m_enteredThread;
};

// Path of the built quarventa-unit-sim.
std::string UnitSimPath();
// Path of the source tree's tools/lab.sh.
std::string LabScriptPath();
// Runs argv[0] with the arguments, stdout and stderr to output; returns its exit code (-1 when
// it could not run or ended by a signal).
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace quarventa::testing

#define QUARVENTA_REQUIRE_LAB(lab)                                      \
    do {                                                                \
        if ((lab).CannotBuildHere()) GTEST_SKIP() << (lab).Problem();   \
        ASSERT_TRUE((lab).IsUp()) << "lab not up: " << (lab).Problem(); \
    } while (0)
