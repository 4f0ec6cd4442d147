/*
 * Builds a network of namespaces by running tools/lab.sh, reads the addresses and interface names
 * from the key=value lines it prints, and starts a simulator on the units' side. The constructor
 * does not throw on a failed step but leaves a text in m_problem; an empty text is what counts as
 * "up", and later steps check it before they go on. The destructor undoes the work in reverse:
 * thread back to its namespace, simulators stopped, network taken down, directory removed.
 */
#include "Lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quarventa::testing {

using namespace std::chrono_literals;

namespace {

std::string NextLabName() {
    static std::atomic<int> counter{0};
    // The pid in the name lets a later process tell whether the owner still lives: process 1234
    // names its first lab "qv1234x1".
    return "qv" + std::to_string(getpid()) + "x" + std::to_string(++counter);
}

uint32_t ParseAddressText(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

std::string FormatAddressText(uint32_t address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Named network namespaces need root in the machine's own user namespace.
std::string WhyNamespacesCannotBeBuilt() {
    if (geteuid() != 0) {
        return "end-to-end lab needs root to build network namespaces; run the tests as root";
    }
    std::ifstream map("/proc/self/uid_map");
    unsigned inside = 0, outside = 0, count = 0;
    map >> inside >> outside >> count;
    // The machine's own user namespace maps the whole uid range in one entry of 4294967295 ids. A
    // nested one usually maps fewer, and an unreadable file leaves count at 0, so both are turned
    // down.
    if (count != 4294967295u) {
        return "end-to-end lab needs real root (this is root of a user namespace only)";
    }
    return {};
}

std::string ValueOf(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // The "=" is part of the prefix, so looking for "ctl" does not stop at a "ctl_if=" line. A
        // missing key and an empty value both come back as an empty string.
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

// Labs left by test processes that were killed before their destructor ran.
std::vector<std::string> LabsOfDeadProcesses() {
    std::vector<std::string> stale;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        unsigned long pid = 0;
        char rest[64] = {};
        // "qv1234x1-units" gives pid 1234 and the rest "1-units". Signal 0 merely probes the
        // process, and ESRCH alone means it is gone; EPERM would mean it lives under another user.
        // Matching on "-units" lists a lab once although it has a "-ctl" namespace too, and
        // cutting the suffix off leaves "qv1234x1", the name the script takes.
        if (name.size() < 60 && std::sscanf(name.c_str(), "qv%lux%63s", &pid, rest) == 2 &&
            name.ends_with("-units") && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            stale.push_back(name.substr(0, name.size() - std::string_view("-units").size()));
        }
    }
    return stale;
}

}  // namespace

std::string UnitSimPath() {
    return QUARVENTA_UNIT_SIM_PATH;
}
std::string LabScriptPath() {
    return std::string(QUARVENTA_SOURCE_DIR) + "/tools/lab.sh";
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent has to give up its write end, or the read loop below would never see end of file.
    // When fork failed, this also ends the loop at once and the result is -1.
    close(pipeFds[1]);
    std::string collected;
    char chunk[4096];
    ssize_t n;
    // Output is drained before waitpid, since a program blocked on a full pipe would never exit. A
    // read interrupted by a signal is tried again. Anything the program leaves running with this
    // output open holds the loop up as well.
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) collected.append(chunk, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (output) *output = collected;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

Lab::Lab(LabOptions options, std::optional<LinkOptions> linkB) : m_name(NextLabName()) {
    std::signal(SIGPIPE, SIG_IGN);  // a simulator that died must not take the test with it
    m_problem = WhyNamespacesCannotBeBuilt();
    if (m_problem.empty()) {
        // thread-self rather than self: a network namespace belongs to a thread, and this
        // descriptor is the way back for LeaveControllerNamespace().
        m_originalNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        char pattern[] = "/tmp/quarventa-lab-XXXXXX";
        if (mkdtemp(pattern)) {
            m_directory = pattern;
        } else {
            m_problem = "cannot make a temporary directory";
        }
    } else {
        // Kept apart from m_problem so that missing privileges skip a test, while other failures
        // to set up the lab fail it.
        m_cannotBuild = true;
    }
    // Created even when the lab has a problem or no simulator is to be started, because LogPath(),
    // Command() and StopSimulator() use the pointer unchecked.
    m_simulator = std::make_unique<LabSimulator>(m_directory + "/sim.log", m_directory + "/sim.out",
                                                 NamespacePath(false));
    if (!m_problem.empty() || !BuildNetwork(options.units)) {
        return;
    }
    if (options.startSimulator) {
        m_problem = m_simulator->Start(options.config);
    }
    if (m_problem.empty() && linkB) {
        AddLinkB(*linkB);
    }
}

Lab::~Lab() {
    // setns acts on the calling thread, so another thread running the destructor could not move
    // the one that entered.
    if (m_enteredThread == std::this_thread::get_id()) {
        LeaveControllerNamespace();
    }
    StopSimulator();
    if (m_linkB) m_linkB->Stop();
    if (m_networkBuilt) {
        RunProgram({"/bin/bash", LabScriptPath(), "down", m_name});
    }
    if (m_originalNamespace >= 0) close(m_originalNamespace);
    if (m_directory.empty()) return;
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "lab %s: simulator log kept in %s\n", m_name.c_str(),
                     m_directory.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

bool Lab::BuildNetwork(int units) {
    std::string output;
    for (const std::string& stale : LabsOfDeadProcesses()) {
        RunProgram({"/bin/bash", LabScriptPath(), "down", stale});
    }
    // `up` removes a stale lab of the same name before it builds.
    const int code =
        RunProgram({"/bin/bash", LabScriptPath(), "up", m_name, std::to_string(units)}, &output);
    // Set before the exit code is looked at, so that the destructor also takes down a network that
    // was only partly built.
    m_networkBuilt = true;
    if (code != 0) {
        m_problem = "tools/lab.sh up failed (" + std::to_string(code) + "): " + output;
        return false;
    }
    m_controllerAddress = ParseAddressText(ValueOf(output, "ctl"));
    m_interface = ValueOf(output, "ctl_if");
    std::istringstream list(ValueOf(output, "units"));
    std::string address;
    while (std::getline(list, address, ',')) {
        m_unitAddresses.push_back(ParseAddressText(address));
    }
    if (m_controllerAddress == 0 || m_unitAddresses.size() != static_cast<size_t>(units)) {
        m_problem = "tools/lab.sh up printed no usable addresses: " + output;
        return false;
    }
    return true;
}

std::string Lab::NamespacePath(bool controller) const {
    return "/run/netns/" + m_name + (controller ? "-ctl" : "-units");
}

bool Lab::AddLinkB(const LinkOptions& options) {
    if (!IsUp() || m_linkB) {
        // A second link is refused with a new text, after which IsUp() is false for the whole lab;
        // a lab that was already down keeps its first problem.
        m_problem = m_linkB ? "link b is there already" : m_problem;
        return false;
    }
    std::vector<std::string> argv = {"/bin/bash", LabScriptPath(), "link", m_name,
                                     std::to_string(options.units)};
    argv.insert(argv.end(), options.extraAddresses.begin(), options.extraAddresses.end());
    std::string output;
    const int code = RunProgram(argv, &output);
    if (code != 0) {
        m_problem = "tools/lab.sh link failed (" + std::to_string(code) + "): " + output;
        return false;
    }
    m_linkBControllerAddress = ParseAddressText(ValueOf(output, "b_ctl"));
    std::istringstream list(ValueOf(output, "b_units"));
    std::string address;
    while (std::getline(list, address, ',')) {
        m_linkBUnitAddresses.push_back(ParseAddressText(address));
    }
    m_linkBInterface = ValueOf(output, "b_ctl_if");
    // m_linkB is assigned before Start() is tried, so after a failed start HasLinkB() is true and
    // the destructor still calls Stop() on it.
    m_linkB = std::make_unique<LabSimulator>(m_directory + "/sim-b.log", m_directory + "/sim-b.out",
                                             "/run/netns/" + m_name + "-units-b");
    m_problem = m_linkB->Start(options.config);
    return m_problem.empty();
}

bool Lab::SetLinkBUp(bool up) {
    return m_linkB &&
           RunProgram({"/bin/bash", LabScriptPath(), "set", m_name, "b", up ? "up" : "down"}) == 0;
}

std::string Lab::InterfaceName(bool linkB) const {
    return linkB ? m_linkBInterface : m_interface;
}

std::string Lab::ControllerAddressText() const {
    return FormatAddressText(m_controllerAddress);
}

std::vector<std::string> Lab::UnitAddressTexts() const {
    std::vector<std::string> texts;
    for (uint32_t address : m_unitAddresses) texts.push_back(FormatAddressText(address));
    return texts;
}

bool Lab::EnterControllerNamespace() {
    if (!IsUp()) return false;
    const int ns = open(NamespacePath(true).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
    // The descriptor is needed just for the setns call; the thread stays in the namespace after it
    // is closed.
    if (ns >= 0) close(ns);
    if (entered) m_enteredThread = std::this_thread::get_id();
    return entered;
}

bool Lab::LeaveControllerNamespace() {
    if (m_originalNamespace < 0 || setns(m_originalNamespace, CLONE_NEWNET) != 0) return false;
    // Reset after a successful return only, so that after a failed one the destructor tries again.
    m_enteredThread.reset();
    return true;
}

}  // namespace quarventa::testing
