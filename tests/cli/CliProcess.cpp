/*
 * Runs the command-line tool as a child process inside the lab's controller namespace and gathers
 * what it prints. The constructor forks with stdout and stderr on pipes; Collect() is the one
 * place that reads them, and WaitForLine() and Wait() call it repeatedly until they have what they
 * need. The child is reaped only after both pipes have ended, so its output is complete once its
 * status is known. RunCli() does all of this in one call.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

namespace quarventa::testing {

using Clock = std::chrono::steady_clock;

std::string CliPath() {
    return QUARVENTA_CLI_PATH;
}

CliProcess::CliProcess(const Lab& lab, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers refer into argv, so they are taken only once it is complete; growing it later
    // could move the strings.
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    int out[2];
    int err[2];
    const int ns = open(lab.NamespacePath(true).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return;
    }
    // The namespace is changed in the child alone, so the test process stays where it is. The
    // child leaves by _exit, which keeps it from flushing or cleaning up what it inherited from
    // the test.
    m_pid = fork();
    if (m_pid == 0) {
        // Only in the lab's controller namespace: the tool binds 1202 and broadcasts.
        if (setns(ns, CLONE_NEWNET) != 0) _exit(126);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(ns);
    // While the parent held a write end, the pipes would never report their end and Wait() could
    // only time out.
    close(out[1]);
    close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
}

CliProcess::~CliProcess() {
    if (m_pid > 0 && !m_status) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_outFd >= 0) close(m_outFd);
    if (m_errFd >= 0) close(m_errFd);
}

bool CliProcess::Collect(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (m_outFd < 0 && m_errFd < 0) return false;
    // A timeout or an interrupted poll counts as still open. A stream already closed is -1, which
    // poll ignores.
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return true;
    const auto take = [](int& fd, short revents, std::string& into) {
        if (fd < 0 || revents == 0) return;
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            into.append(chunk, static_cast<size_t>(n));
        } else {
            close(fd);
            fd = -1;
        }
    };
    take(m_outFd, fds[0].revents, m_out);
    take(m_errFd, fds[1].revents, m_err);
    return m_outFd >= 0 || m_errFd >= 0;
}

std::vector<std::string> CliProcess::StdoutLines() const {
    std::vector<std::string> lines;
    std::istringstream text(m_out);
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    if (!m_out.empty() && m_out.back() != '\n') lines.pop_back();  // not complete yet
    return lines;
}

std::optional<std::string> CliProcess::WaitForLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout,
    size_t from) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto lines = StdoutLines();
        for (size_t i = from; i < lines.size(); ++i) {
            if (match(lines[i])) return lines[i];
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A call that returns false has added no text, so no line goes unsearched.
        if (left.count() <= 0 || !Collect(std::min(left, std::chrono::milliseconds(50)))) {
            return std::nullopt;
        }
    }
}

void CliProcess::Interrupt() {
    if (m_pid > 0 && !m_status) kill(m_pid, SIGINT);
}

// Returns -1 if the child never started, was ended by a signal or outlasted the timeout; in the
// last case it runs on until the destructor kills it. Calling again returns the stored status.
int CliProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return -1;
    const auto deadline = Clock::now() + timeout;
    while (!m_status && Clock::now() < deadline) {
        const bool open = Collect(std::chrono::milliseconds(20));
        int status = 0;
        if (!open && waitpid(m_pid, &status, 0) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    return m_status.value_or(-1);
}

CliResult RunCli(const Lab& lab, const std::vector<std::string>& args) {
    const auto start = Clock::now();
    CliProcess process(lab, args);
    CliResult result;
    result.status = process.Wait();
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    result.out = process.Stdout();
    result.err = process.Stderr();
    return result;
}

}  // namespace quarventa::testing
