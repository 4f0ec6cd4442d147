/*
 * Exercises the loading and saving of the forty-byte parameter block against real files in a
 * temporary folder made anew for each test. One group of tests drives the whole panel core:
 * Initialise loads, the fake view or a button changes something, Close saves, and the raw bytes on
 * disk are compared with expected words. The other group calls ParameterFile directly, with
 * LoadParams first, because SaveParams is given no folder of its own. Cases that need another user
 * or might hang run in a forked child, which reports the load result and the save result packed
 * into one exit code.
 */
#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ostream>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "PanelFakes.h"
#include "panel/ParameterFile.h"

namespace quarventa::panel::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened yields an empty vector, so a missing file shows up as a mismatch
// against the expected bytes and not as a separate error.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating keeps an existing file's inode, owner and mode; only a file made new takes its mode
// from the umask. The stream closes on return, so the bytes are on disk before the next load or
// stat.
void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool IsDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// access follows links, so a link whose target is gone counts as absent.
bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Names starting with a dot are skipped, which drops "." and ".." and also leaves hidden files out
// of the count. A folder that cannot be opened counts as 0.
int EntryCount(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    return n;
}

// Ten little-endian words.
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes b;
    // The low byte goes first: 0x0A000007 becomes 07 00 00 0A. The length follows the list, so
    // three words give the twelve bytes of a short file.
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return b;
}

// The harness is built with the fixture, but its core learns of the folder only when a test calls
// Initialise. A test can therefore put a file in place, or change modes, before anything is
// loaded. The folder path ends in '/', so file names are appended directly.
class ParameterFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quarventa-params-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
        file = dir + "SystemParam.dat";
    }
    void TearDown() override {
        // A test may leave the folder at 0555, and an ordinary user could not then delete what is
        // in it.
        chmod(dir.c_str(), 0755);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    std::string dir;
    std::string file;
    PanelHarness h;
};

TEST_F(ParameterFileTest, FirstStartCreatesProfileAndWritesFortyBytesAtClose) {
    h.core.Initialise(dir.substr(0, dir.size() - 1));  // the final '/' is added
    EXPECT_TRUE(IsDir(dir + "profile"));
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(h.core.Params().savedAddress, 0xC0A801F0u);
    EXPECT_EQ(h.view.IpText(), "");
    EXPECT_EQ(h.core.TargetAddress(), "192.168.1.250");
    EXPECT_EQ(h.view.delays, (std::array<std::string, 8>{"0", "0", "0", "0", "0", "0", "0", "0"}));

    h.Connect();
    h.view.channelChecked[3] = false;
    h.core.OnChannelButton(3);  // shown off, so the request is "on"
    h.view.SetIpAddress(Address("10.0.0.7"));
    h.core.Close();
    EXPECT_NE(*h.core.PanelFlags() & PanelCore::kClosingFlag, 0);
    EXPECT_EQ(ReadAll(file), Words({0x0A000007, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(EntryCount(dir), 2);  // profile and the file, no temporary left
}

// The blank field is saved as address 0, not as the default address that the block starts with.
// Deleting the file before the second Close makes a second save visible, since it would create the
// file again.
TEST_F(ParameterFileTest, BlankIpControlSavesZeroAndCloseSavesOnce) {
    h.core.Initialise(dir);
    h.core.Close();
    EXPECT_EQ(ReadAll(file), Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    unlink(file.c_str());
    h.core.Close();
    EXPECT_FALSE(Exists(file));
}

struct ExistingFileCase {
    const char* what;
    Bytes content;
    // The block as decoded, before the address is judged: for limitedBroadcast it still holds
    // 0xFFFFFFFF, although ipText is empty and written starts with 0.
    SystemParams loaded;
    const char* ipText;  // shown at start, and so the first target
    Bytes written;       // at close, the IP control unchanged
};

// Test listings show the case's name rather than its raw bytes.
void PrintTo(const ExistingFileCase& c, std::ostream* out) {
    *out << c.what;
}

class ExistingFile : public ParameterFileTest,
                     public ::testing::WithParamInterface<ExistingFileCase> {};

// Nothing is changed between Initialise and Close, so each difference between content and written
// comes from loading and saving alone. An empty ipText means that no usable address was found, and
// the target then falls back to 192.168.1.250.
TEST_P(ExistingFile, LoadsWhatItCoversAndIsRewrittenWhole) {
    const ExistingFileCase& c = GetParam();
    WriteAll(file, c.content);
    h.core.Initialise(dir);
    EXPECT_EQ(h.core.Params(), c.loaded);
    EXPECT_EQ(h.view.IpText(), c.ipText);
    EXPECT_EQ(h.core.TargetAddress(), *c.ipText ? c.ipText : "192.168.1.250");
    h.core.Close();
    EXPECT_EQ(ReadAll(file), c.written);
}

// Fifty bytes: a full block followed by ten that belong to nothing. Loading must ignore the tail,
// and saving must leave a file of exactly forty bytes.
Bytes Longer() {
    Bytes b = Words({0x0A000009, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    b.insert(b.end(), 10, 0xEE);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Contents, ExistingFile,
    ::testing::Values(ExistingFileCase{"languageZero",
                                       Words({0x0A010203, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
                                       {0x0A010203, {0, 1, 0, 0, 0, 0, 0, 0}, 1},
                                       "10.1.2.3",
                                       Words({0x0A010203, 0, 1, 0, 0, 0, 0, 0, 0, 1})},
                      ExistingFileCase{"twelveBytes",
                                       Words({0x0A000005, 1, 1}),
                                       {0x0A000005, {1, 1, 0, 0, 0, 0, 0, 0}, 1},
                                       "10.0.0.5",
                                       Words({0x0A000005, 1, 1, 0, 0, 0, 0, 0, 0, 1})},
                      ExistingFileCase{"longer",
                                       Longer(),
                                       {0x0A000009, {1, 1, 1, 1, 1, 1, 1, 1}, 1},
                                       "10.0.0.9",
                                       Words({0x0A000009, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
                      ExistingFileCase{"noSavedAddress",
                                       Words({0, 0, 0, 0, 0, 0, 0, 0, 1, 1}),
                                       {0, {0, 0, 0, 0, 0, 0, 0, 1}, 1},
                                       "",
                                       Words({0, 0, 0, 0, 0, 0, 0, 0, 1, 1})},
                      ExistingFileCase{
                          "empty", Bytes{}, {0, {}, 1}, "", Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
                      // An address that reaches many units is read but not taken up, and so not
                      // saved again.
                      ExistingFileCase{"limitedBroadcast",
                                       Words({0xFFFFFFFF, 1, 0, 0, 0, 0, 0, 0, 0, 1}),
                                       {0xFFFFFFFF, {1, 0, 0, 0, 0, 0, 0, 0}, 1},
                                       "",
                                       Words({0, 1, 0, 0, 0, 0, 0, 0, 0, 1})},
                      ExistingFileCase{"ownNetworksBroadcast",
                                       Words({0x0A0908FF, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
                                       {0x0A0908FF, {}, 1},
                                       "",
                                       Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
                      ExistingFileCase{"multicast",
                                       Words({0xEFFFFFFA, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
                                       {0xEFFFFFFA, {}, 1},
                                       "",
                                       Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
                      ExistingFileCase{"otherNetworksBroadcast",
                                       Words({0x0A0909FF, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
                                       {0x0A0909FF, {}, 1},
                                       "10.9.9.255",
                                       Words({0x0A0909FF, 0, 0, 0, 0, 0, 0, 0, 0, 1})}),
    [](const auto& row) { return std::string(row.param.what); });

// There is no skip for root here, so the mode itself must count, even for a user whose open for
// writing would succeed. The loaded address is 0 and not the default 0xC0A801F0, which sets this
// case apart from a missing file.
TEST_F(ParameterFileTest, ReadOnlyFileIsNeitherReadNorReplaced) {
    const Bytes content = Words({0x0A000007, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    WriteAll(file, content);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    h.core.Initialise(dir);
    EXPECT_EQ(h.core.Params(), (SystemParams{0, {}, 1}));
    EXPECT_EQ(h.view.IpText(), "");
    // Gives Close an address that differs from the file's, so unchanged bytes afterwards prove
    // that nothing was saved.
    h.view.SetIpAddress(Address("10.9.9.9"));
    h.core.Close();
    EXPECT_EQ(ReadAll(file), content);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// The file is replaced by a new one: it keeps the old one's permissions whatever the umask,
// and a file made new takes 0666 narrowed by the umask.
TEST_F(ParameterFileTest, ReplacingTheFileKeepsItsMode) {
    // With a fixed mask the expected modes do not depend on the caller's environment. A
    // replacement that took its mode from creation alone would turn 0660 into 0640 and 0666 into
    // 0644, and the loop would show it. The mask belongs to the whole process, so it is put back
    // at the end for later tests.
    const mode_t oldMask = umask(022);
    for (const mode_t mode : {0600u, 0640u, 0644u, 0660u, 0666u, 0604u}) {
        SCOPED_TRACE(std::to_string(mode));
        WriteAll(file, Words({0x0A000007, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        // A core saves only at its first Close, so each mode needs a harness of its own.
        PanelHarness fresh;
        fresh.core.Initialise(dir);
        fresh.view.SetIpAddress(Address("10.9.9.9"));
        fresh.core.Close();
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(ReadAll(file)[0], 9);  // replaced, not left alone
    }
    unlink(file.c_str());
    PanelHarness first;
    first.core.Initialise(dir);
    first.core.Close();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // 0666 without the bits of 022 is 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    umask(oldMask);
}

TEST_F(ParameterFileTest, UnwritableDirectoryIsToleratedQuietly) {
    // Below a regular file nothing can be created, whoever runs the test.
    WriteAll(dir + "plain", Bytes{1});
    const std::string programDir = dir + "plain/";
    h.core.Initialise(programDir);
    // A folder that cannot be used gives the same default address as a missing file.
    EXPECT_EQ(h.core.Params().savedAddress, 0xC0A801F0u);
    h.core.Close();
    EXPECT_TRUE(h.view.messages.empty());
    // The one entry is the regular file "plain" itself.
    EXPECT_EQ(EntryCount(dir), 1);
}

TEST_F(ParameterFileTest, DirectoryWithoutWritePermission) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes regardless of the directory's mode";
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    h.core.Initialise(dir);
    h.core.Close();
    // Not even the profile folder may appear.
    EXPECT_EQ(EntryCount(dir), 0);
}

TEST_F(ParameterFileTest, WriteFailingHalfwayLeavesTheOldFileIntact) {
    const Bytes content = Words({0x0A000007, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    WriteAll(file, content);
    h.core.Initialise(dir);
    h.Connect();
    // Changes a channel, so that the block to be saved differs from the one on disk.
    h.core.OnChannelButton(1);

    // Past 20 bytes every write fails, as on a full disk.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going past the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the save can handle.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, because an ordinary process may raise it again up to the
    // hard one. Of the forty bytes, at most twenty fit.
    small.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    h.core.Close();
    // The limit covers every file this process writes, including a test log, so it is lifted
    // before any expectation can report.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(ReadAll(file), content);
    EXPECT_EQ(EntryCount(dir), 2);  // no temporary left behind
}

TEST_F(ParameterFileTest, PathThatDoesNotFitItsBufferIsNotUsed) {
    // A directory of 500 bytes fits, the file's path of 515 does not.
    std::string deep = dir;
    while (deep.size() < 500) {
        // Each step adds up to 100 letters and a slash, and the last one is cut to end at exactly
        // 500. From the 29 bytes of the test folder the lengths run 130, 231, 332, 433 and then
        // 500, with 66 letters in the final name.
        deep += std::string(std::min<size_t>(100, 500 - deep.size() - 1), 'd') + "/";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_EQ(deep.size(), 500u);
    const Bytes content = Words({0x0A000007, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    WriteAll(deep + "SystemParam.dat", content);
    h.core.Initialise(deep);
    // An empty path marks the file as unusable: the defaults stay in force, and Close leaves the
    // file that really exists there untouched.
    EXPECT_TRUE(h.core.ParamFile().ParamFilePath().empty());
    EXPECT_EQ(h.core.Params().savedAddress, 0xC0A801F0u);
    h.core.Close();
    EXPECT_EQ(ReadAll(deep + "SystemParam.dat"), content);
}

// Runs body in a forked child and returns its exit code; -1 when it did not end within 10 s
// (it is killed then, so a hang fails the test instead of stopping it) or died of a signal.
// With asUid, the child first becomes that user, group and no other groups.
int RunInChild(const std::function<int()>& body, std::optional<uid_t> asUid = std::nullopt) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Groups go first and the user id last, because after giving up root the child may no
        // longer change its groups. Real, effective and saved ids are all set, so it cannot return
        // to root. The uid's number also serves as the group id.
        if (asUid && (setgroups(0, nullptr) != 0 || setresgid(*asUid, *asUid, *asUid) != 0 ||
                      setresuid(*asUid, *asUid, *asUid) != 0)) {
            // Packed results end in 0 or 1, so 99 cannot be mistaken for one of them.
            _exit(99);
        }
        // _exit skips the exit handlers and the flushing of buffers copied from the parent, which
        // could otherwise print test output twice.
        _exit(body());
    }
    if (pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, which lets the loop watch the
    // deadline.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child, so that no zombie remains.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The block every child saves, whatever it loaded.
const SystemParams kSaved{0x0A000063, {1, 0, 1, 0, 0, 0, 0, 1}, 1};

// Loads from folder, then saves kSaved; the exit code tells both: load result * 10 + saved.
int LoadThenSave(const std::string& folder) {
    // The same object must do both steps, since SaveParams relies on the folder given to
    // LoadParams. The packed number has to stay below 256, as an exit status carries only eight
    // bits.
    ParameterFile file;
    SystemParams params;
    const auto loaded = file.LoadParams(folder, params);
    return static_cast<int>(loaded) * 10 + (file.SaveParams(kSaved) ? 1 : 0);
}

// Packs the expectation as LoadThenSave does: a result of value 2 with a successful save gives 21.
int Expect(ParameterFile::LoadResult loaded, bool saved) {
    return static_cast<int>(loaded) * 10 + (saved ? 1 : 0);
}

struct Owned {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

constexpr uid_t kNobody = 65534;
// Must equal kNobody, because RunInChild uses the uid as group id. With another number the child
// would not be in the group that may write the group-writable file.
constexpr gid_t kNogroup = 65534;
constexpr Owned kRoot644{0, 0, 0644};
constexpr Owned kRoot755{0, 0, 0755};

// WrittenInPlace and Replaced leave the same bytes behind; only the inode number tells them apart.
enum class Outcome { Unchanged, WrittenInPlace, Replaced, NotCreated };

struct OtherUserCase {
    const char* what;
    Owned folder;
    std::optional<Owned> file;  // nullopt: no file there
    ParameterFile::LoadResult loaded;
    Outcome outcome;
};

void PrintTo(const OtherUserCase& c, std::ostream* out) {
    *out << c.what;
}

class AsAnotherUser : public ParameterFileTest,
                      public ::testing::WithParamInterface<OtherUserCase> {};

// Root passes every permission check, so a test that only changes modes as root proves nothing
// about who may write the file: the program runs here as the unprivileged user nobody, in a
// folder made for it, against files owned by root or by nobody.
TEST_P(AsAnotherUser, WritesOnlyWhatItMayAndInPlaceWhereTheFolderForbidsANewFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const OtherUserCase& c = GetParam();
    // mkdtemp makes the folder 0700, and the unprivileged child could not pass through it to reach
    // its own folder.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string folder = dir + "unit/";
    const std::string path = folder + "SystemParam.dat";
    ASSERT_EQ(mkdir(folder.c_str(), c.folder.mode), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folder.uid, c.folder.gid), 0);
    // mkdir narrows its mode by the umask, so the exact mode is set afterwards.
    ASSERT_EQ(chmod(folder.c_str(), c.folder.mode), 0);
    // Longer than the block, so that a write in place must also cut it.
    Bytes content = Words({0x0A000007, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    content.insert(content.end(), 10, 0xEE);
    struct stat before {};
    if (c.file) {
        WriteAll(path, content);
        ASSERT_EQ(chown(path.c_str(), c.file->uid, c.file->gid), 0);
        ASSERT_EQ(chmod(path.c_str(), c.file->mode), 0);
        ASSERT_EQ(stat(path.c_str(), &before), 0);
    }

    const bool saves = c.outcome == Outcome::WrittenInPlace || c.outcome == Outcome::Replaced;
    EXPECT_EQ(RunInChild([&] { return LoadThenSave(folder); }, kNobody), Expect(c.loaded, saves));

    struct stat after {};
    const bool exists = stat(path.c_str(), &after) == 0;
    const auto saved = kSaved.Encode();
    switch (c.outcome) {
        case Outcome::NotCreated:
            EXPECT_FALSE(exists);
            break;
        case Outcome::Unchanged:
            EXPECT_EQ(ReadAll(path), content);
            break;
        case Outcome::WrittenInPlace:
        case Outcome::Replaced:
            EXPECT_EQ(ReadAll(path), Bytes(saved.begin(), saved.end()));
            // A new file renamed over the old one has another inode, because both exist at the
            // same time until the rename. Writing in place keeps the inode.
            EXPECT_EQ(after.st_ino == before.st_ino, c.outcome == Outcome::WrittenInPlace);
            break;
    }
    if (c.file) {
        // Whichever way it was written, it is still the same person's file.
        EXPECT_EQ(after.st_uid, c.file->uid);
        EXPECT_EQ(after.st_gid, c.file->gid);
        EXPECT_EQ(after.st_mode & 07777, c.file->mode);
    }
    // The child can make the profile folder only where it may write, so that folder is counted if
    // found. Any further visible entry is a leftover.
    EXPECT_EQ(EntryCount(folder), (exists ? 1 : 0) + (IsDir(folder + "profile") ? 1 : 0))
        << "a temporary left behind";
}

// Whether nobody may write the file decides if it is saved at all; who owns the file and the
// folder decides how. Replacing needs both a folder that accepts a new file and a file that is
// already nobody's, or the owner would change.
INSTANTIATE_TEST_SUITE_P(
    Permissions, AsAnotherUser,
    ::testing::Values(
        // The folder would let it rename a new file over root's: it must not.
        OtherUserCase{"rootsFileInOwnFolder",
                      {kNobody, kNogroup, 0755},
                      kRoot644,
                      ParameterFile::LoadResult::ReadOnly,
                      Outcome::Unchanged},
        // Its own file, but no new file can be made beside it.
        OtherUserCase{"ownFileInRootsFolder", kRoot755, Owned{kNobody, kNogroup, 0644},
                      ParameterFile::LoadResult::Read, Outcome::WrittenInPlace},
        OtherUserCase{"rootsWorldWritableFileInRootsFolder", kRoot755, Owned{0, 0, 0666},
                      ParameterFile::LoadResult::Read, Outcome::WrittenInPlace},
        // A replacement would be nobody's file: written in place, it stays root's.
        OtherUserCase{"rootsGroupWritableFileInOwnFolder",
                      {kNobody, kNogroup, 0755},
                      Owned{0, kNogroup, 0664},
                      ParameterFile::LoadResult::Read,
                      Outcome::WrittenInPlace},
        OtherUserCase{"ownFileInOwnFolder",
                      {kNobody, kNogroup, 0755},
                      Owned{kNobody, kNogroup, 0640},
                      ParameterFile::LoadResult::Read,
                      Outcome::Replaced},
        OtherUserCase{"ownReadOnlyFileInRootsFolder", kRoot755, Owned{kNobody, kNogroup, 0444},
                      ParameterFile::LoadResult::ReadOnly, Outcome::Unchanged},
        OtherUserCase{"noFileInRootsFolder", kRoot755, std::nullopt,
                      ParameterFile::LoadResult::Missing, Outcome::NotCreated}),
    [](const auto& row) { return std::string(row.param.what); });

struct NotAFileCase {
    const char* what;
    // Leaves errno set on failure, which the test prints.
    std::function<int(const std::string& path)> make;  // 0 when made
    // lstat does not follow links, so the link to a device is expected as S_IFLNK and not as a
    // character device.
    mode_t type;                                       // S_IFIFO ..., as lstat sees it after
};

void PrintTo(const NotAFileCase& c, std::ostream* out) {
    *out << c.what;
}

class NotARegularFile : public ParameterFileTest,
                        public ::testing::WithParamInterface<NotAFileCase> {};

// Opening a FIFO for reading waits for a writer that never comes: the child's time limit turns
// such a hang into a failure.
TEST_P(NotARegularFile, IsNeitherReadNorWrittenAndDoesNotStopTheProgram) {
    const NotAFileCase& c = GetParam();
    ASSERT_EQ(c.make(file), 0) << std::strerror(errno);
    EXPECT_EQ(RunInChild([&] {
                  ParameterFile paramFile;
                  SystemParams params;
                  const auto loaded = paramFile.LoadParams(dir, params);
                  // Loading must leave the block at its defaults. 98 cannot be a packed result, so
                  // this failure stays distinct from a wrong load or save.
                  if (params.savedAddress != SystemParams::kDefaultSavedAddress) return 98;
                  return static_cast<int>(loaded) * 10 + (paramFile.SaveParams(kSaved) ? 1 : 0);
              }),
              Expect(ParameterFile::LoadResult::Missing, false));
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    // Still the same kind of entry: the save has not put a regular file in its place.
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
}

// The link leads to a device that supplies zeros without end, so reading it would succeed and give
// address 0. The kind must be judged by what the link points to, not by whether a read works.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFile,
    ::testing::Values(
        NotAFileCase{"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0666); }, S_IFIFO},
        NotAFileCase{"directory", [](const std::string& p) { return mkdir(p.c_str(), 0777); },
                     S_IFDIR},
        NotAFileCase{"linkToDevice",
                     [](const std::string& p) { return symlink("/dev/zero", p.c_str()); },
                     S_IFLNK}),
    [](const auto& row) { return std::string(row.param.what); });

// Renaming a new file over the path would replace the link itself and leave the target with its
// old content. The lstat check catches the first and the comparison of the target's bytes the
// second.
TEST_F(ParameterFileTest, LinkIsWrittenThroughAndStaysALink) {
    const std::string target = dir + "elsewhere.dat";
    WriteAll(target, Words({0x0A000007, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    ParameterFile paramFile;
    SystemParams params;
    EXPECT_EQ(paramFile.LoadParams(dir, params), ParameterFile::LoadResult::Read);
    EXPECT_EQ(params.savedAddress, 0x0A000007u);
    EXPECT_TRUE(paramFile.SaveParams(kSaved));
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const auto saved = kSaved.Encode();
    EXPECT_EQ(ReadAll(target), Bytes(saved.begin(), saved.end()));
}

TEST(ProgramDirectoryTest, IsTheDirectoryOfTheRunningProgram) {
    const std::string found = FindProgramDirectory();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), '/');
    char exe[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string path(exe, static_cast<size_t>(n));
    EXPECT_EQ(path.substr(0, found.size()), found);
    // No slash may follow the prefix, which rules out a parent folder. For /a/b/test, "/a/b/"
    // passes, while "/a/" would leave the slash after b to be found.
    EXPECT_EQ(path.find('/', found.size()), std::string::npos);
}

}  // namespace
}  // namespace quarventa::panel::testing
