// The parameter file's load and save with the file in every shape a file system allows: missing,
// a regular file holding the fuzzer's bytes, a FIFO, a directory, a link, a read-only file, a
// folder that takes no new file, another user's file, a path too long for the buffer.
// Started as root, load and save run as the user nobody (the effective ids of this thread only),
// because root passes every permission check; otherwise the "another user's file" shape cannot
// be made and plays a read-only file.
// QUARVENTA_FUZZ_COUNTS=1 prints at exit how often each shape, and each load result, was met.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzInputs.h"
#include "panel/ParameterFile.h"

using namespace quarventa;
using namespace quarventa::panel;

namespace {

using Shape = fuzzinput::ParameterFileShape;
using enum fuzzinput::ParameterFileShape;

const char* const kShapeNames[kShapeCount] = {"missing",        "regular",    "fifo",
                                              "directory",      "link",       "readOnlyFile",
                                              "readOnlyFolder", "othersFile", "longPath"};
unsigned long long g_shapes[kShapeCount];
unsigned long long g_loaded[3];  // by LoadResult
unsigned long long g_saved;

void PrintHits() {
    std::fprintf(stderr, "parameter file shapes:");
    for (int s = 0; s < kShapeCount; ++s)
        std::fprintf(stderr, " %s=%llu", kShapeNames[s], g_shapes[s]);
    std::fprintf(stderr, " | loaded missing=%llu readOnly=%llu read=%llu | saved=%llu\n",
                 g_loaded[0], g_loaded[1], g_loaded[2], g_saved);
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
bool g_root = false;
std::vector<gid_t> g_groups;

// Raw system calls: glibc's wrappers would change every thread of the process.
void BecomeNobody() {
    if (!g_root) return;
    if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, -1, kNogroup, -1) != 0 ||
        syscall(SYS_setresuid, -1, kNobody, -1) != 0) {
        std::abort();
    }
}

void BecomeRootAgain() {
    if (!g_root) return;
    if (syscall(SYS_setresuid, -1, 0, -1) != 0 || syscall(SYS_setresgid, -1, 0, -1) != 0 ||
        syscall(SYS_setgroups, g_groups.size(), g_groups.data()) != 0) {
        std::abort();
    }
}

// On tmpfs where there is one: the save's fsync costs nothing there.
std::string g_base;
std::string g_longFolder;

void Check(bool condition) {
    if (!condition) std::abort();
}

void MakeFolderFor(const std::string& path, mode_t mode) {
    Check(mkdir(path.c_str(), mode) == 0);
    if (g_root) Check(chown(path.c_str(), kNobody, kNogroup) == 0);
    Check(chmod(path.c_str(), mode) == 0);
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size, mode_t mode, bool own) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    Check(fd >= 0);
    Check(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
    if (g_root && own) Check(fchown(fd, kNobody, kNogroup) == 0);
    Check(fchmod(fd, mode) == 0);
    close(fd);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0);
    uint8_t chunk[256];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    close(fd);
    return bytes;
}

// Empties the folder, checking that it holds only what the shape and the load account for:
// a temporary left behind fails.
void RemoveFolder(const std::string& folder, size_t expectedEntries) {
    chmod(folder.c_str(), 0755);
    DIR* d = opendir(folder.c_str());
    Check(d != nullptr);
    size_t entries = 0;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        ++entries;
        const std::string path = folder + e->d_name;
        struct stat st {};
        Check(lstat(path.c_str(), &st) == 0);
        Check((S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) == 0);
    }
    closedir(d);
    Check(entries == expectedEntries);
    Check(rmdir(folder.c_str()) == 0);
}

void RemoveBase() {
    std::error_code ignored;
    std::filesystem::remove_all(g_base, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("QUARVENTA_FUZZ_COUNTS")) std::atexit(PrintHits);
    g_root = geteuid() == 0;
    if (g_root) {
        g_groups.resize(static_cast<size_t>(getgroups(0, nullptr)));
        Check(getgroups(static_cast<int>(g_groups.size()), g_groups.data()) >= 0);
    }
    std::string pattern =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/quarventa-fuzz-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    g_base = pattern + "/";
    std::atexit(RemoveBase);
    Check(chmod(g_base.c_str(), 0755) == 0);  // nobody passes through it
    // 500 bytes of folders: they fit the path buffer, the file's name beside them does not.
    g_longFolder = g_base;
    while (g_longFolder.size() < 500) {
        g_longFolder +=
            std::string(std::min<size_t>(100, 500 - g_longFolder.size() - 1), 'd') + "/";
        MakeFolderFor(g_longFolder, 0755);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Shape shape = static_cast<Shape>(data[0] % kShapeCount);
    ++g_shapes[shape];
    if (shape == kOthersFile && !g_root) shape = kReadOnlyFile;
    const uint8_t* content = data + 1;
    const size_t length = size - 1;

    const std::string folder = shape == kLongPath ? g_longFolder : g_base + "u/";
    const std::string path = folder + "SystemParam.dat";
    const std::string linked = folder + "linked.dat";
    if (shape != kLongPath) MakeFolderFor(folder, 0755);
    size_t made = 1;  // entries the shape leaves in the folder
    switch (shape) {
        case kMissing:
            made = 0;
            break;
        case kRegular:
        case kReadOnlyFolder:
        case kLongPath:
            WriteFile(path, content, length, 0644, true);
            break;
        case kFifo:
            Check(mkfifo(path.c_str(), 0666) == 0);
            break;
        case kDirectory:
            Check(mkdir(path.c_str(), 0777) == 0);
            break;
        case kLink:
            WriteFile(linked, content, length, 0644, true);
            Check(symlink(linked.c_str(), path.c_str()) == 0);
            made = 2;
            break;
        case kReadOnlyFile:
            WriteFile(path, content, length, 0444, true);
            break;
        case kOthersFile:
            WriteFile(path, content, length, 0644, false);
            break;
        case kShapeCount:
            break;
    }
    if (shape == kReadOnlyFolder) Check(chmod(folder.c_str(), 0555) == 0);
    struct stat before {};
    const std::string& file = shape == kLink ? linked : path;
    const bool hadFile = stat(file.c_str(), &before) == 0 && S_ISREG(before.st_mode);

    ParameterFile paramFile;
    SystemParams params;
    BecomeNobody();
    const ParameterFile::LoadResult loaded = paramFile.LoadParams(folder, params);
    const bool saved = paramFile.SaveParams(params);
    BecomeRootAgain();
    ++g_loaded[static_cast<int>(loaded)];
    g_saved += saved;

    // What the load gave.
    Check(params.language == 1);
    const SystemParams::Bytes bytes = params.Encode();
    const bool reads = shape == kRegular || shape == kReadOnlyFolder || shape == kLink;
    const bool refuses = shape == kReadOnlyFile || shape == kOthersFile;
    Check(loaded == (reads     ? ParameterFile::LoadResult::Read
                     : refuses ? ParameterFile::LoadResult::ReadOnly
                               : ParameterFile::LoadResult::Missing));
    for (size_t i = 0; i < 36; ++i) {
        const uint8_t expected =
            reads ? (i < length ? content[i] : 0)
            : loaded == ParameterFile::LoadResult::Missing
                ? SystemParams{SystemParams::kDefaultSavedAddress, {}, 1}.Encode()[i]
                : 0;
        Check(bytes[i] == expected);
    }

    // What the save did: written where this user may write (made where it may make it), in
    // place where it may not replace; everything else untouched and of the same kind.
    Check(saved == (reads || shape == kMissing));
    struct stat after {};
    Check(lstat(path.c_str(), &after) == 0 || (shape == kMissing && !saved));
    if (saved) {
        const std::vector<uint8_t> written = ReadFile(path);
        Check(written.size() == SystemParams::kSize &&
              std::memcmp(written.data(), bytes.data(), written.size()) == 0);
        struct stat now {};
        Check(stat(file.c_str(), &now) == 0);
        const bool inPlace = shape == kReadOnlyFolder || shape == kLink;
        if (hadFile) Check((now.st_ino == before.st_ino) == inPlace);
        if (g_root) Check(now.st_uid == kNobody);
        if (shape == kLink) Check(S_ISLNK(after.st_mode));
        made = shape == kMissing ? 1 : made;
    } else if (hadFile) {
        const std::vector<uint8_t> kept = ReadFile(file);
        Check(kept.size() == length &&
              (length == 0 || std::memcmp(kept.data(), content, length) == 0));
    } else if (shape == kFifo) {
        Check(S_ISFIFO(after.st_mode));
    } else if (shape == kDirectory) {
        Check(S_ISDIR(after.st_mode));
    }
    if (shape == kLongPath) {
        Check(paramFile.ParamFilePath().empty());
        Check(unlink(path.c_str()) == 0);
    } else {
        RemoveFolder(folder, made + (shape == kReadOnlyFolder ? 0 : 1));  // + "profile"
    }
    return 0;
}
