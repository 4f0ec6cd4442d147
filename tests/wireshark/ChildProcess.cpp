/*
 * Forks and execs a program with its output going to files, and reaps it once. Stop and Wait both
 * set m_pid back to -1, so a later call, the destructor's included, returns -1 and signals nobody.
 * ReadWholeFile reads what such a program wrote, complete once it has been waited for.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace quarventa::testing {

namespace {

int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath,
                           const std::string& errorPath) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // O_CLOEXEC closes these two in the new program, while the copies dup2 puts on 1 and 2 lack
    // the flag and stay open.
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output >= 0 && error >= 0) {
        m_pid = fork();
        if (m_pid == 0) {
            const int devNull = open("/dev/null", O_RDONLY);
            dup2(devNull, 0);
            dup2(output, 1);
            dup2(error, 2);
            execvp(args[0], args.data());
            // Reached when execvp fails: Started() is true even so, and Wait gives 127.
            _exit(127);
        }
    }
    if (output >= 0) close(output);
    if (error >= 0) close(error);
}

ChildProcess::~ChildProcess() {
    Stop();
}

int ChildProcess::Stop(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pid_t waited = 0;
    // With WNOHANG, 0 means still running, so 0 after the loop means the deadline passed.
    while ((waited = waitpid(m_pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waited == 0) {
        kill(m_pid, SIGKILL);
        waited = waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    return waited > 0 ? ExitCode(status) : -1;
}

int ChildProcess::Wait() {
    if (m_pid <= 0) return -1;
    int status = 0;
    const pid_t waited = waitpid(m_pid, &status, 0);
    m_pid = -1;
    return waited > 0 ? ExitCode(status) : -1;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace quarventa::testing
