// The real program, ended from outside while it runs: by each signal a shutdown, a logout or
// Ctrl+C in the terminal sends (offscreen), and by losing its X server (on Xvfb). Each must save
// the parameter file as closing the window does. The program keeps SystemParam.dat beside
// itself, so each run gets a copy of the binary in a directory of its own, and a network
// namespace of its own, since it binds UDP 1202 and broadcasts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Ten little-endian words: the address 10.20.30.40, channel 3 last switched on, language 0.
Bytes ParamsWithLanguage(uint8_t language) {
    Bytes bytes(40, 0);
    const std::array<uint8_t, 4> address = {40, 30, 20, 10};
    std::copy(address.begin(), address.end(), bytes.begin());
    bytes[12] = 1;
    bytes[36] = language;
    return bytes;
}

Bytes ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Waits for the child; nullopt when it is still running after timeout.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    return status;
}

void EndChild(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// A real X server of its own, on the first free display, with no window manager: the test
// kills it to take the display away.
class XServer {
  public:
    bool Start() {
        const quarventa::testing::XvfbServer server = quarventa::testing::StartXvfb();
        m_pid = server.pid;
        m_display = server.display;
        return m_pid > 0;
    }
    ~XServer() { EndChild(m_pid); }

    const std::string& Display() const { return m_display; }
    pid_t& Pid() { return m_pid; }

  private:
    pid_t m_pid = -1;
    std::string m_display;
};

struct EndingCase {
    const char* name;
    int signal;    // sent to the program; 0: its X server is ended instead
    int exitCode;  // 1 after a lost display is what Qt's X11 platform exits with
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramEnding : public ::testing::TestWithParam<EndingCase> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quarventa-ending-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_program = m_dir / "quarventa";
        fs::copy_file(QUARVENTA_BINARY, m_program);
        std::ofstream(m_dir / "SystemParam.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(ParamsWithLanguage(0).data()), 40);
    }
    void TearDown() override {
        EndChild(m_pid);
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(m_dir, ignored);
    }

    // Starts the copy in a network namespace of its own with the given platform and display.
    void Start(const std::string& platform, const std::string& display) {
        const std::string log = (m_dir / "output.log").string();
        m_pid = fork();
        if (m_pid == 0) {
            if (unshare(CLONE_NEWNET) != 0) _exit(126);
            setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
            if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
            const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(output, 1);
            dup2(output, 2);
            execl(m_program.c_str(), m_program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(m_pid, 0);
    }

    // The window has read the parameter file once "profile" exists; a moment later its event
    // loop runs.
    bool WaitUntilRunning() {
        const auto deadline = Clock::now() + 10s;
        while (!fs::exists(m_dir / "profile")) {
            if (Clock::now() >= deadline || waitpid(m_pid, nullptr, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(700ms);
        return true;
    }

    std::string Output() const {
        std::ifstream file(m_dir / "output.log");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    fs::path m_dir;
    fs::path m_program;
    pid_t m_pid = -1;
};

TEST_P(ProgramEnding, SavesTheParameterFileAndEndsPromptly) {
    const EndingCase& c = GetParam();
    XServer x;
    if (c.signal == 0) {
        ASSERT_TRUE(x.Start()) << "cannot start Xvfb (package xvfb)";
        Start("xcb", x.Display());
    } else {
        Start("offscreen", "");
    }
    ASSERT_TRUE(WaitUntilRunning()) << Output();
    ASSERT_EQ(ReadBytes(m_dir / "SystemParam.dat"), ParamsWithLanguage(0)) << "not saved yet";

    if (c.signal == 0) {
        EndChild(x.Pid());
    } else {
        kill(m_pid, c.signal);
    }
    const std::optional<int> status = WaitForExit(m_pid, 5s);
    ASSERT_TRUE(status) << "still running 5 s later";
    m_pid = -1;
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n" << Output();
    EXPECT_EQ(WEXITSTATUS(*status), c.exitCode) << Output();
    // The address the IP control shows, the channel states as they were, language English.
    EXPECT_EQ(ReadBytes(m_dir / "SystemParam.dat"), ParamsWithLanguage(1));
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramEnding,
                         ::testing::Values(EndingCase{"SIGTERM", SIGTERM, 0},
                                           EndingCase{"SIGINT", SIGINT, 0},
                                           EndingCase{"SIGHUP", SIGHUP, 0},
                                           EndingCase{"LostXServer", 0, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
