/*
 * Runs a program as a child process, reads its standard output through a pipe and takes its CPU
 * use from /proc. The constructor starts the clock just before the fork and keeps the child's pid
 * and the pipe's read end, on which the other methods work. WaitForExit clears the pid once it has
 * reaped the child, so the destructor does not signal a pid that may belong to another process by
 * then.
 */
#include "ProbeProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace quarventa::bench {

ProbeProcess::ProbeProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const Platform& platform, const std::vector<std::string>& wrapper) {
    int out[2];
    // Both pipe ends close at exec; the copy dup2 makes on standard output does not carry the flag
    // and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<char*> argv;
    // The wrapper's first word, if there is one, becomes argv[0] and is what runs; the program and
    // its arguments follow as arguments to it.
    for (const std::string& w : wrapper) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    m_start = Clock::now();
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        setenv("QT_QPA_PLATFORM", platform.qpa.c_str(), 1);
        if (!platform.display.empty()) setenv("DISPLAY", platform.display.c_str(), 1);
        execvp(argv[0], argv.data());
        // Reached only if exec fails; _exit leaves the parent's stdio buffers, copied by fork,
        // unflushed.
        _exit(127);
    }
    // With this write end left open, read would not see the end of the output when the child
    // exits.
    close(out[1]);
    m_output = out[0];
}

ProbeProcess::~ProbeProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) close(m_output);
}

// Lines before the match are dropped, so waits must follow the order of printing. An unfinished
// line stays in m_buffered for the next call.
std::optional<std::string> ProbeProcess::WaitForLine(const std::string& word,
                                                     std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (true) {
        for (size_t newline; (newline = m_buffered.find('\n')) != std::string::npos;) {
            std::string line = m_buffered.substr(0, newline);
            m_buffered.erase(0, newline + 1);
            if (line.rfind(word, 0) == 0) return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (m_output < 0 || left.count() <= 0) return std::nullopt;
        pollfd fd{m_output, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t n = read(m_output, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;  // it ended
        m_buffered.append(chunk, static_cast<size_t>(n));
    }
}

bool ProbeProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (m_pid > 0) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

double ProbeProcess::CpuSeconds() const {
    const std::vector<ThreadUse> threads = Threads();
    double seconds = 0;
    for (const ThreadUse& thread : threads) seconds += thread.cpuSeconds;
    // -1 tells an unreadable process from one that has used no time yet.
    return threads.empty() ? -1 : seconds;
}

std::vector<ProbeProcess::ThreadUse> ProbeProcess::Threads() const {
    std::vector<ThreadUse> threads;
    const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return threads;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        // schedstat: nanoseconds on a CPU, nanoseconds waiting for one, times run.
        std::ifstream schedstat(task + "/schedstat");
        double onCpu = 0, waiting = 0;
        ThreadUse use;
        use.id = std::atoi(entry->d_name);
        // A thread can end between the directory read and this one; it is then left out.
        if (!(schedstat >> onCpu >> waiting >> use.timesRun)) continue;
        use.cpuSeconds = onCpu / 1e9;
        std::ifstream comm(task + "/comm");
        std::getline(comm, use.name);
        threads.push_back(use);
    }
    closedir(dir);
    return threads;
}

std::string ProgramPath(const char* name) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    // Keeps the slash: "/tmp/b/run" gives "/tmp/b/". With no slash, npos + 1 wraps to 0 and the
    // directory is empty.
    dir = dir.substr(0, dir.rfind('/') + 1);
    return dir + name;
}

}  // namespace quarventa::bench
