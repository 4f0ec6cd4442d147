/*
 * Runs the simulator as a child process, writes command lines to its standard input through a pipe
 * and learns the outcome from its log file. Command() numbers what it sends, and WaitFor() polls
 * ReadOn() for the record with that number. Records that a poll passes over are dropped, so waits
 * have to follow the order of the log.
 */
#include "SoakSimulator.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <fstream>
#include <thread>

#include "WindowDriving.h"

namespace quarventa::testing {

using namespace std::chrono_literals;

SoakSimulator::SoakSimulator(const Lab& lab, std::string logPath) : m_logPath(std::move(logPath)) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string program = UnitSimPath();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--log"),
                               m_logPath.data(), nullptr};
    const int ns = open(lab.NamespacePath(false).c_str(), O_RDONLY | O_CLOEXEC);
    int input[2] = {-1, -1};
    if (ns < 0 || pipe2(input, O_CLOEXEC) != 0) {
        if (ns >= 0) close(ns);
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        if (setns(ns, CLONE_NEWNET) != 0) _exit(126);
        // dup2 clears close-on-exec on the copies, so these three survive execv while the pipe's
        // own descriptors close.
        dup2(input[0], 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ns);
    close(input[0]);
    m_input = input[1];
    m_ready = m_pid > 0 && WaitFor("ready", 0).has_value();
}

SoakSimulator::~SoakSimulator() {
    Stop();
}

std::optional<LogRecord> SoakSimulator::Command(const std::string& line) {
    const std::string text = line + "\n";
    if (m_input < 0 ||
        write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return std::nullopt;
    }
    // The count goes up after a complete write, even if the wait then times out: the third line
    // written waits for seq 3.
    return WaitFor("command", ++m_commands);
}

std::optional<LogRecord> SoakSimulator::WaitFor(const std::string& direction, uint64_t seq) {
    std::optional<LogRecord> found;
    RunEventsUntil(
        [&] {
            for (LogRecord& r : ReadOn()) {
                if (r.direction == direction && r.seq == seq) found = std::move(r);
            }
            return found.has_value();
        },
        5s, 2ms);
    return found;
}

std::vector<LogRecord> SoakSimulator::ReadOn() {
    std::ifstream log(m_logPath, std::ios::binary);
    log.seekg(m_offset);
    std::string chunk((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    m_offset += static_cast<long long>(chunk.size());
    m_partial += chunk;
    std::vector<LogRecord> records;
    size_t start = 0, newline;
    // If "ab\ncd" was read, "ab" is parsed and "cd" stays in m_partial; a later "e\n" completes it
    // as "cde".
    while ((newline = m_partial.find('\n', start)) != std::string::npos) {
        if (auto r = LogRecord::Parse(std::string_view(m_partial).substr(start, newline - start))) {
            records.push_back(std::move(*r));
        }
        start = newline + 1;
    }
    m_partial.erase(0, start);
    return records;
}

int SoakSimulator::Stop() {
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    pid_t waited = 0;
    // An instrumented simulator checks for leaks on the way out.
    for (int i = 0; i < 1000 && (waited = waitpid(m_pid, &status, WNOHANG)) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // After 1000 polls of 10 ms, about 10 s, the child is killed. A child ended by a signal has no
    // exit code, so the result is then -1.
    if (waited == 0) {
        kill(m_pid, SIGKILL);
        waited = waitpid(m_pid, &status, 0);
    }
    // Makes a second Stop(), such as the destructor's, return early instead of signalling a pid
    // that may have been reused.
    m_pid = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quarventa::testing
