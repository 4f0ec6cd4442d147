#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LabSimulator.h"
#include "LogRecord.h"

namespace quarventa::testing {

// Link b: a second network of the controller's, with a simulator of its own.
struct LinkOptions {
    int units = 1;  // unit addresses in link b's own subnet: .10, .11, ...
    // Further unit addresses on link b, ADDR/LEN, in any subnet (link a's, or none here).
    std::vector<std::string> extraAddresses;
    std::string config;  // the simulator's config text; empty: one unit per address
};

struct LabOptions {
    int units = 3;       // unit addresses on the units' side: .10, .11, ...
    std::string config;  // the simulator's config text; empty: its defaults
    bool startSimulator = true;
};

// A private lab network (tools/lab.sh) with a unique name, and the unit simulator running in
// its units' namespace; on request a second link with a simulator of its own. Everything is
// removed in the destructor; a stale lab of the same name is removed first. Use
// QUARVENTA_REQUIRE_LAB(lab) at the start of a test.
class Lab {
  public:
    // linkB: built with the lab when given.
    explicit Lab(LabOptions options = {}, std::optional<LinkOptions> linkB = std::nullopt);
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

    // Link a's simulator: see LabSimulator.
    bool Command(const std::string& line,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return m_simulator->Command(line, timeout);
    }
    std::vector<std::string> LogLines() const { return m_simulator->LogLines(); }
    std::vector<LogRecord> LogRecords() const { return m_simulator->LogRecords(); }
    std::optional<LogRecord> WaitForLog(const std::function<bool(const LogRecord&)>& match,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                        size_t fromLine = 0) const {
        return m_simulator->WaitForLog(match, timeout, fromLine);
    }
    std::string LogPath() const { return m_simulator->LogPath(); }
    // The simulator's standard output and error.
    std::string OutputPath() const { return m_simulator->OutputPath(); }
    bool SimulatorRunning() { return m_simulator->Running(); }
    // Stops the simulator (SIGTERM) and returns its exit code, -1 if it had none to give.
    int StopSimulator() { return m_simulator->Stop(); }
    LabSimulator& Simulator() { return *m_simulator; }

    std::string NamespacePath(bool controller) const;

    // Adds link b while the lab runs (a cable plugged in) and starts its simulator; false with
    // Problem() set when that failed.
    bool AddLinkB(const LinkOptions& options);
    bool HasLinkB() const { return m_linkB != nullptr; }
    // Brings the controller's end of link b up or down.
    bool SetLinkBUp(bool up);
    uint32_t LinkBControllerAddress() const { return m_linkBControllerAddress; }
    // Its own subnet's addresses first, then the extra ones.
    const std::vector<uint32_t>& LinkBUnitAddresses() const { return m_linkBUnitAddresses; }
    LabSimulator& LinkB() { return *m_linkB; }
    // The controller's interface names of link a and link b, as seen in its namespace.
    std::string InterfaceName(bool linkB) const;

  private:
    bool BuildNetwork(int units);

    std::string m_name;
    std::string m_problem;
    bool m_cannotBuild = false;
    bool m_networkBuilt = false;
    std::string m_directory;
    uint32_t m_controllerAddress = 0;
    std::vector<uint32_t> m_unitAddresses;
    std::unique_ptr<LabSimulator> m_simulator;
    std::unique_ptr<LabSimulator> m_linkB;
    uint32_t m_linkBControllerAddress = 0;
    std::vector<uint32_t> m_linkBUnitAddresses;
    std::string m_interface;
    std::string m_linkBInterface;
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
