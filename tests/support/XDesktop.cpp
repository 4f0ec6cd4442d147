#include "XDesktop.h"

#include "XvfbServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quarventa::testing {

namespace {

using namespace std::chrono_literals;

// Forks and runs argv, found through PATH, with env added to the inherited environment. Output and
// errors both go to stdoutFd, or to /dev/null when it is negative. The caller sees -1 only when
// fork fails; a failed exec still yields a pid, whose process exits with 127, or 126 when workDir
// cannot be entered.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdoutFd,
            const std::string& workDir = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(stdoutFd >= 0 ? stdoutFd : devNull, 1);
        dup2(stdoutFd >= 0 ? stdoutFd : devNull, 2);
        // putenv keeps the pointer and does not copy. The strings live in the child's own copy of
        // memory, which lasts until exec.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Polls every 10 ms. Returns the exit code, -1 when a signal ended the process or it cannot be
// waited for, and -2 when it still runs at the timeout. Only -2 leaves the process for the caller
// to reap.
int WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        std::this_thread::sleep_for(10ms);
    }
    return -2;  // still running
}

// Takes the pid by reference and resets it to -1, so a repeated call does nothing.
void Kill(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (WaitExit(pid, 3s) == -2) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Empty lines are dropped, so a search without output gives an empty list, which the waits below
// read as "no window".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

}  // namespace

XDesktop::XDesktop() {
    // By default an X server resets when its last client disconnects, which the brief xprop and
    // xdotool connections could trigger.
    const XvfbServer server = StartXvfb({"-noreset"});
    m_server = server.pid;
    if (m_server < 0) {
        m_problem = "Xvfb did not start (is the xvfb package installed?)";
        return;
    }
    m_display = server.display;
    m_windowManager = Spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + m_display}, -1);
    // The manager is up once it has claimed the screen.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        // xprop prints "window id" only once the property exists on the root window.
        if (Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
            std::string::npos) {
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    m_problem = "the window manager did not start (is openbox installed?)";
}

XDesktop::~XDesktop() {
    // The window manager is a client of the server, so it goes first.
    Kill(m_windowManager);
    Kill(m_server);
}

std::string XDesktop::Xdotool(const std::vector<std::string>& args) const {
    return Run("xdotool", args);
}

std::string XDesktop::Run(const std::string& tool, const std::vector<std::string>& args) const {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = Spawn(argv, {"DISPLAY=" + m_display}, out[1]);
    // With the parent's write end closed, read reports end of file as soon as the tool has exited.
    close(out[1]);
    std::string collected;
    char chunk[1024];
    ssize_t n;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) collected.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    // Reaped only after the pipe is drained: a tool with more output than the pipe holds would
    // block on writing and never exit.
    waitpid(pid, nullptr, 0);
    return Trim(collected);
}

std::vector<std::string> XDesktop::VisibleWindows(const std::string& title) const {
    return Lines(Xdotool({"search", "--onlyvisible", "--name", title}));
}

std::vector<std::string> XDesktop::VisibleWindowsOfClass(const std::string& name) const {
    return Lines(Xdotool({"search", "--onlyvisible", "--class", name}));
}

std::string XDesktop::WaitForWindow(const std::string& title,
                                    std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Searches at least once, even with a zero timeout. If several windows match, the first one
    // listed is returned.
    do {
        const auto found = VisibleWindows(title);
        if (!found.empty()) return found.front();
        std::this_thread::sleep_for(30ms);
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

bool XDesktop::WaitForNoWindow(const std::string& title, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (VisibleWindows(title).empty()) return true;
        std::this_thread::sleep_for(30ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void XDesktop::Click(const std::string& window, int x, int y, int count) const {
    // One xdotool call chains the move and the clicks. The final "1" is the left button, and
    // repeated clicks are 60 ms apart.
    Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
             "--repeat", std::to_string(count), "--delay", "60", "1"});
}

void XDesktop::Keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args{"key", "--delay", "40"};
    args.insert(args.end(), keys.begin(), keys.end());
    Xdotool(args);
}

void XDesktop::Activate(const std::string& window) const {
    // --sync waits until the window is active, so that keys sent next go to it.
    Xdotool({"windowactivate", "--sync", window});
}

DesktopProgram::DesktopProgram(const XDesktop& desktop, const std::string& builtPath,
                               const std::string& networkNamespace,
                               const std::vector<std::string>& environment,
                               const std::string& savedBy) {
    char pattern[] = "/tmp/quarventa-desktop-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    m_directory = pattern;
    const std::filesystem::path copy =
        std::filesystem::path(m_directory) / std::filesystem::path(builtPath).filename();
    std::error_code error;
    std::filesystem::copy_file(builtPath, copy, error);
    if (error) return;
    if (!savedBy.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(savedBy, error)) {
            const auto name = entry.path().filename();
            if (entry.is_regular_file() && name != copy.filename() && name != "output.log") {
                std::filesystem::copy_file(entry.path(), std::filesystem::path(m_directory) / name,
                                           error);
            }
        }
    }
    const int output =
        open((m_directory + "/output.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::string> argv;
    if (!networkNamespace.empty()) {
        argv = {"nsenter", "--net=" + networkNamespace, "--"};
    }
    argv.push_back(copy.string());
    std::vector<std::string> env = {"DISPLAY=" + desktop.Display(), "QT_QPA_PLATFORM=xcb"};
    env.insert(env.end(), environment.begin(), environment.end());
    m_pid = Spawn(argv, env, output, m_directory);
    close(output);
}

DesktopProgram::~DesktopProgram() {
    // The program must be gone before its directory is removed, or it could still be writing
    // there.
    Stop();
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

// Reads the log file afresh, so it also works after Stop, until the destructor deletes the
// directory.
std::string DesktopProgram::Output() const {
    std::ifstream in(m_directory + "/output.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int DesktopProgram::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Allows five seconds. The -2 for "still running" never leaves this method: it becomes -1
        // after SIGKILL. The result is kept, so later calls return the same code.
        m_exitCode = WaitExit(m_pid, 5s);
        if (m_exitCode == -2) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_exitCode = -1;
        }
        m_pid = -1;
    }
    return m_exitCode;
}

}  // namespace quarventa::testing
