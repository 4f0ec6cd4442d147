#include "ChildInNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace quarventa::testing {

using namespace std::chrono_literals;

ChildInNamespace::~ChildInNamespace() {
    Stop();
}

std::string ChildInNamespace::Start(const std::vector<std::string>& argv,
                                    const std::string& namespacePath,
                                    const std::string& outputPath) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int ns = open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
    const int output = outputPath.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                          : open(outputPath.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int input[2] = {-1, -1};
    if (ns < 0 || output < 0 || pipe2(input, O_CLOEXEC) != 0) {
        if (ns >= 0) close(ns);
        if (output >= 0) close(output);
        return "cannot prepare the namespace, pipe or output file of " + argv.front();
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
    m_input = input[1];
    m_pid = pid;
    return pid < 0 ? "cannot fork " + argv.front() : std::string();
}

bool ChildInNamespace::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    return m_input >= 0 &&
           write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool ChildInNamespace::Running() {
    return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0;
}

int ChildInNamespace::Stop() {
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    pid_t waited = 0;
    const auto deadline = std::chrono::steady_clock::now() + m_stopGrace;
    while ((waited = waitpid(m_pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    if (waited == 0) {
        kill(m_pid, SIGKILL);
        waited = waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quarventa::testing
