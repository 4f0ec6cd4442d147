#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quarventa::testing {

// A real X server (Xvfb) with a window manager (openbox), as an operator's desktop is, for
// driving the built programs by mouse and keyboard through xdotool (XTEST input, the same path
// a real mouse takes). Its socket lives in the file system, so programs in other network
// namespaces reach it as well. Everything is killed in the destructor.
class XDesktop {
  public:
    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool IsUp() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }
    const std::string& Display() const { return m_display; }

    // Runs xdotool with the arguments on this display; its output, trimmed. Empty on failure.
    std::string Xdotool(const std::vector<std::string>& args) const;
    // The visible windows named exactly title (a regular expression), of any program.
    std::vector<std::string> VisibleWindows(const std::string& title) const;
    // The visible windows of programs whose window class is name (menus and popups included).
    std::vector<std::string> VisibleWindowsOfClass(const std::string& name) const;
    // Waits up to timeout for a visible window named title; its id, or empty.
    std::string WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) const;
    bool WaitForNoWindow(const std::string& title, std::chrono::milliseconds timeout) const;
    // Clicks (count times) at x, y relative to the window's client area.
    void Click(const std::string& window, int x, int y, int count = 1) const;
    // Key names as xdotool takes them ("Tab", "space", "alt+f"), to the focused window.
    void Keys(const std::vector<std::string>& keys) const;
    void Activate(const std::string& window) const;

  private:
    std::string Run(const std::string& tool, const std::vector<std::string>& args) const;

    std::string m_problem;
    std::string m_display;
    pid_t m_server = -1;
    pid_t m_windowManager = -1;
};

// A built program started on the desktop, optionally inside a network namespace, from its own
// copy in a scratch directory, so what it saves beside itself stays there.
class DesktopProgram {
  public:
    // environment: more NAME=value settings for the program, beside the display's. savedBy:
    // the directory of an earlier program whose saved files this one starts with.
    DesktopProgram(const XDesktop& desktop, const std::string& builtPath,
                   const std::string& networkNamespace = {},
                   const std::vector<std::string>& environment = {},
                   const std::string& savedBy = {});
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    const std::string& Directory() const { return m_directory; }
    // The program's stdout and stderr so far.
    std::string Output() const;
    // SIGTERM, then SIGKILL after a grace period; returns the exit code, -1 for a signal.
    int Stop();

  private:
    std::string m_directory;
    pid_t m_pid = -1;
    int m_exitCode = -1;
};

}  // namespace quarventa::testing
