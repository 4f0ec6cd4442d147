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

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

std::string NextLabName() {
    static std::atomic<int> counter{0};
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
    if (count != 4294967295u) {
        return "end-to-end lab needs real root (this is root of a user namespace only)";
    }
    return {};
}

std::string ValueOf(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Labs left by test processes that were killed before their destructor ran.
std::vector<std::string> LabsOfDeadProcesses() {
    std::vector<std::string> stale;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        unsigned long pid = 0;
        char rest[64] = {};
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
    close(pipeFds[1]);
    std::string collected;
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) collected.append(chunk, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (output) *output = collected;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

Lab::Lab(LabOptions options) : m_name(NextLabName()) {
    std::signal(SIGPIPE, SIG_IGN);  // a simulator that died must not take the test with it
    m_problem = WhyNamespacesCannotBeBuilt();
    if (!m_problem.empty()) {
        m_cannotBuild = true;
        return;
    }
    m_originalNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    char pattern[] = "/tmp/quarventa-lab-XXXXXX";
    if (!mkdtemp(pattern)) {
        m_problem = "cannot make a temporary directory";
        return;
    }
    m_directory = pattern;
    if (BuildNetwork(options.units) && options.startSimulator) {
        StartSimulator(options.config);
    }
}

Lab::~Lab() {
    if (m_enteredThread == std::this_thread::get_id()) {
        LeaveControllerNamespace();
    }
    StopSimulator();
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
    m_networkBuilt = true;
    if (code != 0) {
        m_problem = "tools/lab.sh up failed (" + std::to_string(code) + "): " + output;
        return false;
    }
    m_controllerAddress = ParseAddressText(ValueOf(output, "ctl"));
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

bool Lab::StartSimulator(const std::string& config) {
    std::vector<std::string> argv = {UnitSimPath(), "--log", LogPath()};
    if (!config.empty()) {
        const std::string configPath = m_directory + "/units.conf";
        std::ofstream(configPath, std::ios::binary) << config;
        argv.insert(argv.end(), {"--config", configPath});
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::string outputPath = m_directory + "/sim.out";

    const int ns = open(NamespacePath(false).c_str(), O_RDONLY | O_CLOEXEC);
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int input[2] = {-1, -1};
    if (ns < 0 || output < 0 || pipe2(input, O_CLOEXEC) != 0) {
        m_problem = "cannot prepare the simulator's namespace, pipe or output file";
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (setns(ns, CLONE_NEWNET) != 0) _exit(126);
        dup2(input[0], 0);
        dup2(output, 1);
        dup2(output, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    close(ns);
    close(output);
    close(input[0]);
    m_simulatorInput = input[1];
    m_simulator = pid;
    if (pid < 0) {
        m_problem = "cannot fork the simulator";
        return false;
    }
    const auto ready = WaitForLog([](const LogRecord& r) { return r.direction == "ready"; }, 10s);
    if (!ready) {
        const int code = StopSimulator();
        m_problem =
            "simulator did not start (exit " + std::to_string(code) + "): " + ReadFile(outputPath);
        return false;
    }
    return true;
}

std::string Lab::NamespacePath(bool controller) const {
    return "/run/netns/" + m_name + (controller ? "-ctl" : "-units");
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
    if (ns >= 0) close(ns);
    if (entered) m_enteredThread = std::this_thread::get_id();
    return entered;
}

bool Lab::LeaveControllerNamespace() {
    if (m_originalNamespace < 0 || setns(m_originalNamespace, CLONE_NEWNET) != 0) return false;
    m_enteredThread.reset();
    return true;
}

bool Lab::Command(const std::string& line, std::chrono::milliseconds timeout) {
    if (m_simulatorInput < 0) return false;
    const std::string text = line + "\n";
    if (write(m_simulatorInput, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return false;
    }
    const uint64_t seq = ++m_commands;
    const auto done = WaitForLog(
        [seq](const LogRecord& r) { return r.direction == "command" && r.seq == seq; }, timeout);
    return done && done->ok;
}

std::vector<std::string> Lab::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(LogPath()));
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    return lines;
}

std::vector<LogRecord> Lab::LogRecords() const {
    std::vector<LogRecord> records;
    for (const std::string& line : LogLines()) {
        if (auto record = LogRecord::Parse(line)) records.push_back(std::move(*record));
    }
    return records;
}

std::optional<LogRecord> Lab::WaitForLog(const std::function<bool(const LogRecord&)>& match,
                                         std::chrono::milliseconds timeout, size_t fromLine) const {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const std::vector<std::string> lines = LogLines();
        for (size_t i = fromLine; i < lines.size(); ++i) {
            const auto record = LogRecord::Parse(lines[i]);
            if (record && match(*record)) return record;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

bool Lab::SimulatorRunning() {
    return m_simulator > 0 && waitpid(m_simulator, nullptr, WNOHANG) == 0;
}

int Lab::StopSimulator() {
    if (m_simulatorInput >= 0) {
        close(m_simulatorInput);
        m_simulatorInput = -1;
    }
    if (m_simulator <= 0) return -1;
    kill(m_simulator, SIGTERM);
    int status = 0;
    pid_t waited = 0;
    for (int i = 0; i < 200 && (waited = waitpid(m_simulator, &status, WNOHANG)) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    if (waited == 0) {
        kill(m_simulator, SIGKILL);
        waited = waitpid(m_simulator, &status, 0);
    }
    m_simulator = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quarventa::testing
