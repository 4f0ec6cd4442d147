/*
 * Runs a simulator as a child process in a network namespace, sends it commands through a pipe on
 * its standard input, and learns what it did by rereading its log file. Start and Command both
 * wait through WaitForLog, which polls that file until a record matches. Command returns false
 * until Start has opened the pipe, and Stop closes the pipe and reaps the child.
 */
#include "LabSimulator.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "Lab.h"

namespace quarventa::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

LabSimulator::LabSimulator(std::string logPath, std::string outputPath, std::string namespacePath)
    : m_logPath(std::move(logPath)),
      m_outputPath(std::move(outputPath)),
      m_namespacePath(std::move(namespacePath)) {}

LabSimulator::~LabSimulator() {
    Stop();
}

std::string LabSimulator::Start(const std::string& config) {
    std::vector<std::string> argv = {UnitSimPath(), "--log", m_logPath};
    if (!config.empty()) {
        const std::string configPath = m_logPath + ".conf";
        // The temporary stream is destroyed at the end of this statement, so the config is flushed
        // and closed before the child can open it.
        std::ofstream(configPath, std::ios::binary) << config;
        argv.insert(argv.end(), {"--config", configPath});
    }
    std::vector<char*> args;
    // These pointers borrow from argv, which must stay unchanged until execv has used them.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::string& outputPath = m_outputPath;

    const int ns = open(m_namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int input[2] = {-1, -1};
    if (ns < 0 || output < 0 || pipe2(input, O_CLOEXEC) != 0) {
        return "cannot prepare the simulator's namespace, pipe or output file";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Done in the child, so the test process keeps its own namespace. Exit codes 126 (no
        // namespace) and 127 (no exec) reach the caller in Start's error text.
        if (setns(ns, CLONE_NEWNET) != 0) _exit(126);
        // dup2 copies do not inherit O_CLOEXEC, so descriptors 0 to 2 survive execv while the
        // originals close with it.
        dup2(input[0], 0);
        dup2(output, 1);
        dup2(output, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    close(ns);
    close(output);
    close(input[0]);
    m_input = input[1];
    m_pid = pid;
    if (pid < 0) {
        return "cannot fork the simulator";
    }
    const auto ready = WaitForLog([](const LogRecord& r) { return r.direction == "ready"; }, 10s);
    if (!ready) {
        const int code = Stop();
        return "simulator did not start (exit " + std::to_string(code) +
               "): " + ReadFile(outputPath);
    }
    return {};
}

bool LabSimulator::Command(const std::string& line, std::chrono::milliseconds timeout) {
    if (m_input < 0) return false;
    const std::string text = line + "\n";
    if (write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return false;
    }
    // The first command waits for a "command" record with seq 1, the second for seq 2, so this
    // count must agree with the simulator's. It advances even if the wait then times out.
    const uint64_t seq = ++m_commands;
    const auto done = WaitForLog(
        [seq](const LogRecord& r) { return r.direction == "command" && r.seq == seq; }, timeout);
    return done && done->ok;
}

std::vector<std::string> LabSimulator::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(m_logPath));
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    return lines;
}

std::vector<LogRecord> LabSimulator::LogRecords() const {
    std::vector<LogRecord> records;
    for (const std::string& line : LogLines()) {
        // Lines that do not parse are dropped, so an index here need not match one in LogLines.
        if (auto record = LogRecord::Parse(line)) records.push_back(std::move(*record));
    }
    return records;
}

std::optional<LogRecord> LabSimulator::WaitForLog(
    const std::function<bool(const LogRecord&)>& match, std::chrono::milliseconds timeout,
    size_t fromLine) const {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const std::vector<std::string> lines = LogLines();
        // fromLine counts raw lines, including those that do not parse. Each pass rereads the
        // file, so a line caught half written is parsed again on the next pass.
        for (size_t i = fromLine; i < lines.size(); ++i) {
            const auto record = LogRecord::Parse(lines[i]);
            if (record && match(*record)) return record;
        }
        // Checked after the scan, so a zero timeout still looks once.
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

bool LabSimulator::Running() {
    return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0;
}

int LabSimulator::Stop() {
    if (m_input >= 0) {
        // The child sees end of file on its input before the signal arrives.
        close(m_input);
        m_input = -1;
    }
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    pid_t waited = 0;
    // 200 polls 10 ms apart give the child about two seconds before SIGKILL.
    for (int i = 0; i < 200 && (waited = waitpid(m_pid, &status, WNOHANG)) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    if (waited == 0) {
        kill(m_pid, SIGKILL);
        waited = waitpid(m_pid, &status, 0);
    }
    // Makes a second call, such as the destructor's, return at once without signalling an old pid.
    m_pid = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quarventa::testing
