#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/SettingsLocation.h"

namespace quarventa::panel::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDropPrivileges = 77;

std::optional<mode_t> ModeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mode & 07777;
}

void MakeDir(const std::string& path, mode_t mode, uid_t owner = 0) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;  // past the umask
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
}

void MakeFile(const std::string& path, mode_t mode) {
    std::ofstream(path, std::ios::binary) << std::string(40, '\0');
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Runs body in a child process as the unprivileged user nobody and returns what it wrote.
// The tests run as root, and root writes wherever it likes whatever a directory's mode says,
// so only an ordinary user sees a read-only folder as one. Empty optional: the child could not
// drop to that user (as in a user namespace that maps only root).
template <typename Body>
std::optional<std::string> RunAsNobody(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(kCannotDropPrivileges);
        }
        const std::string result = body();
        const bool written =
            write(fds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::string output;
    char chunk[512];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        output.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDropPrivileges) return std::nullopt;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return output;
}

// A sandbox readable by everyone: <root>/prefix/bin/ is the program's folder, <root>/home/ the
// user's home, owned by nobody; <root>/roothome/ a home that nobody cannot write.
class SettingsLocationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quarventa-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        MakeDir(root + "prefix", 0755);
        MakeDir(root + "home", 0755, kNobody);
        MakeDir(root + "roothome", 0755);
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    std::string root;
};

struct LocationCase {
    const char* name;
    bool programDirWritable;
    bool readOnlyFileThere;  // a 0444 SystemParam.dat already beside the program
    bool installed;          // the desktop entry in ../share/applications/
    const char* xdg;       // $XDG_CONFIG_HOME under the sandbox; nullptr: unset; '=': as it stands
    const char* home;      // $HOME under the sandbox; nullptr: unset
    const char* expected;  // "bin" for the program's folder, else a folder under the sandbox
    std::vector<const char*> madePrivate;  // folders the rule had to make, mode 0700
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsLocationTable : public SettingsLocationTest,
                              public ::testing::WithParamInterface<LocationCase> {};

TEST_P(SettingsLocationTable, ChoosesTheFolder) {
    const LocationCase& c = GetParam();
    const std::string bin = root + "prefix/bin/";
    MakeDir(bin, 0755, c.programDirWritable ? kNobody : 0);
    if (c.readOnlyFileThere) MakeFile(bin + "SystemParam.dat", 0444);
    if (c.installed) {
        MakeDir(root + "prefix/share", 0755);
        MakeDir(root + "prefix/share/applications", 0755);
        MakeFile(root + "prefix/share/applications/org.quarventa.quarventa.desktop", 0644);
    }
    SettingsPlace place{bin, "", ""};
    if (c.xdg) place.xdgConfigHome = c.xdg[0] == '=' ? std::string(c.xdg + 1) : root + c.xdg;
    if (c.home) place.home = root + c.home;

    const std::optional<std::string> chosen =
        RunAsNobody([&place] { return ChooseSettingsDirectory(place); });
    if (!chosen) GTEST_SKIP() << "cannot become an unprivileged user here";

    const std::string expected = std::string(c.expected) == "bin" ? bin
                                 : *c.expected == '\0'            ? std::string()
                                                                  : root + c.expected;
    EXPECT_EQ(*chosen, expected);
    for (const char* made : c.madePrivate) {
        EXPECT_EQ(ModeOf(root + made), std::optional<mode_t>(0700)) << made;
    }
    // What was there is left as it was; nothing appears where the rule did not choose.
    EXPECT_EQ(ModeOf(root + "home"), std::optional<mode_t>(0755));
    EXPECT_EQ(ModeOf(bin), std::optional<mode_t>(0755));
    if (c.madePrivate.empty()) {
        EXPECT_FALSE(ModeOf(root + "home/.config"));
        EXPECT_FALSE(ModeOf(root + "home/xdg"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLocationTable,
    ::testing::Values(
        LocationCase{"WritableProgramFolder", true, false, false, "home/xdg", "home", "bin", {}},
        LocationCase{"ReadOnlyProgramFolder",
                     false,
                     false,
                     false,
                     "home/xdg/deeper",
                     "home",
                     "home/xdg/deeper/quarventa/",
                     {"home/xdg", "home/xdg/deeper", "home/xdg/deeper/quarventa"}},
        LocationCase{
            "FileAlreadyThereButReadOnly", false, true, false, "home/xdg", "home", "bin", {}},
        LocationCase{"NoConfigDirectoryYetAndXdgUnset",
                     false,
                     false,
                     false,
                     nullptr,
                     "home",
                     "home/.config/quarventa/",
                     {"home/.config", "home/.config/quarventa"}},
        LocationCase{"RelativeXdgConfigHomeIsIgnored",
                     false,
                     false,
                     false,
                     "=relative/xdg",
                     "home",
                     "home/.config/quarventa/",
                     {"home/.config", "home/.config/quarventa"}},
        LocationCase{"InstalledProgramInAFolderItCouldWrite",
                     true,
                     false,
                     true,
                     "home/xdg",
                     "home",
                     "home/xdg/quarventa/",
                     {"home/xdg", "home/xdg/quarventa"}},
        LocationCase{"NowhereElseToWrite", false, false, false, nullptr, nullptr, "bin", {}},
        LocationCase{
            "ConfigFolderCannotBeMade", false, false, false, nullptr, "roothome", "bin", {}},
        LocationCase{
            "InstalledAndNowhereToWrite", false, false, true, nullptr, "roothome", "", {}}),
    [](const ::testing::TestParamInfo<LocationCase>& row) { return row.param.name; });

TEST_F(SettingsLocationTest, ThisProcessReadsItsFolderAndEnvironment) {
    // This test program's folder is root's; for nobody it is read-only.
    const std::string xdg = root + "home/env";
    const std::optional<std::string> chosen = RunAsNobody([&xdg] {
        setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
        return SettingsDirectory();
    });
    if (!chosen) GTEST_SKIP() << "cannot become an unprivileged user here";
    EXPECT_EQ(*chosen, xdg + "/quarventa/");
}

}  // namespace
}  // namespace quarventa::panel::testing
