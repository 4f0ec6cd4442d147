// The file as POSIX keeps it: permission bits, owner, rename over the old one.
#include "panel/ParamFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "panel/ParameterFile.h"

namespace quarventa::panel {

namespace {

constexpr size_t kMaxPathLength = ParameterFile::kPathBufferSize - 1;
// O_NONBLOCK: a FIFO left under the file's name must not stop the program in open.
constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool Fits(const std::string& path) {
    return !path.empty() && path.size() <= kMaxPathLength;
}

bool HasWriteBit(const struct stat& st) {
    // Like a read-only attribute: without any write permission bit the file is not written, even
    // by a user whom the system would let write it (root).
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Opens the regular file at path; -1 for anything else (missing, FIFO, device, directory),
// which is never opened at all when stat already tells, so opening has no side effect.
int OpenRegular(const std::string& path, int access, struct stat& st) {
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    const int fd = open(path.c_str(), access | kOpenFlags);
    if (fd < 0) {
        return -1;
    }
    // It may have been swapped for something else between the two looks.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writable as this user really may write it: the system's own answer to an open, not the
// mode bits, which say nothing about whose file it is.
bool OpenForUpdate(const std::string& path, int access, int& fd, struct stat& st) {
    fd = OpenRegular(path, access, st);
    if (fd < 0) {
        return false;
    }
    if (!HasWriteBit(st)) {
        close(fd);
        fd = -1;
        return false;
    }
    return true;
}

// Reads up to length bytes over buffer; bytes past the end of a shorter file stay as they were.
void ReadFileBytes(int fd, uint8_t* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
}

bool WriteAll(int fd, const uint8_t* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pwrite(fd, buffer + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

enum class Replace { Done, Failed, NotPossible };

// Writes a new file beside the old one and renames it over it: a crash or a full disk leaves
// either the old file or the new one. The new file keeps the old one's mode, owner and group;
// old = nullptr for a file that is not there yet. NotPossible when the folder cannot take a new
// file or the owner cannot be kept.
Replace ReplaceAtomically(const std::string& path, const std::string& dir, const struct stat* old,
                          const SystemParams::Bytes& bytes) {
    const std::string temporary = path + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
    if (!Fits(temporary)) {
        return Replace::NotPossible;
    }
    unlink(temporary.c_str());                                // left over from a crash
    const mode_t mode = old ? (old->st_mode & 07777) : 0666;  // a new one: narrowed by the umask
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return errno == ENOSPC || errno == EDQUOT ? Replace::Failed : Replace::NotPossible;
    }
    struct stat made {};
    bool keepsOwner = old == nullptr;
    if (old) {
        keepsOwner =
            fstat(fd, &made) == 0 && ((made.st_uid == old->st_uid && made.st_gid == old->st_gid) ||
                                      fchown(fd, old->st_uid, old->st_gid) == 0);
    }
    if (!keepsOwner) {
        close(fd);
        unlink(temporary.c_str());
        return Replace::NotPossible;
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    ok = ok && (!old || fchmod(fd, mode) == 0);  // the umask narrowed it at creation
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return Replace::Failed;
    }
    SyncDirectory(dir);
    return Replace::Done;
}

// Overwrites the open file's bytes and cuts it to their length; for a file this user may write
// in a folder where it may not make a new one.
bool WriteInPlace(int fd, const SystemParams::Bytes& bytes) {
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    ok = ok && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    ok = ok && fsync(fd) == 0;
    return (close(fd) == 0) && ok;
}

}  // namespace

ParamFileState ReadParamFile(const std::string& path, SystemParams::Bytes& bytes) {
    int fd = -1;
    struct stat st {};
    if (OpenForUpdate(path, O_RDWR, fd, st)) {
        ReadFileBytes(fd, bytes.data(), bytes.size());
        close(fd);
        return ParamFileState::Writable;
    }
    if ((fd = OpenRegular(path, O_RDONLY, st)) >= 0) {
        close(fd);
        return ParamFileState::ReadOnly;
    }
    return ParamFileState::Missing;
}

bool WriteParamFile(const std::string& path, const std::string& dir,
                    const SystemParams::Bytes& bytes) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        return errno == ENOENT && ReplaceAtomically(path, dir, nullptr, bytes) == Replace::Done;
    }
    // Only a file this user may write is ever written or replaced; a folder that lets it make
    // files is not enough.
    int fd = -1;
    struct stat st {};
    if (!OpenForUpdate(path, O_WRONLY, fd, st)) {
        return false;
    }
    // A link is written through, never replaced by a file of its own; so is a file with other
    // names, which would lose them.
    if (!S_ISLNK(link.st_mode) && st.st_nlink == 1) {
        switch (ReplaceAtomically(path, dir, &st, bytes)) {
            case Replace::Done:
                close(fd);
                return true;
            case Replace::Failed:
                close(fd);
                return false;
            case Replace::NotPossible:
                break;
        }
    }
    return WriteInPlace(fd, bytes);
}

void MakeDirectory(const std::string& path) {
    mkdir(path.c_str(), 0777);  // an existing one is fine
}

std::string FindProgramDirectory() {
    char path[ParameterFile::kPathBufferSize];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
        return {};
    }
    std::string text(path, static_cast<size_t>(n));
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    text.resize(slash + 1);
    return text;
}

}  // namespace quarventa::panel
