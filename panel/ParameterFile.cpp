#include "ParameterFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarventa::panel {

namespace {

constexpr size_t kMaxPathLength = ParameterFile::kPathBufferSize - 1;

bool Fits(const std::string& path) {
    return !path.empty() && path.size() <= kMaxPathLength;
}

bool IsWritable(const struct stat& st) {
    // Like a read-only attribute: without any write permission bit the file is not written, even
    // by a user whom the system would let write it.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool FileExists(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

// Reads up to length bytes over buffer; bytes past the end of a shorter file stay as they were.
bool ReadFileBytes(const std::string& path, uint8_t* buffer, size_t length) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !IsWritable(st)) {
        close(fd);
        return false;
    }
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
    close(fd);
    return true;
}

bool WriteAll(int fd, const uint8_t* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, buffer + done, length - done);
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

}  // namespace

ParameterFile::LoadResult ParameterFile::LoadParams(std::string_view programDir,
                                                    SystemParams& params) {
    m_programDir.assign(programDir);
    if (!m_programDir.empty() && m_programDir.back() != '/') {
        m_programDir.push_back('/');
    }
    if (!Fits(m_programDir)) {
        m_programDir.clear();
    }
    g_paramFilePath.clear();

    if (!m_programDir.empty()) {
        const std::string profile = m_programDir + std::string(kProfileDirName);
        if (Fits(profile)) {
            mkdir(profile.c_str(), 0777);  // an existing one is fine
        }
        const std::string path = m_programDir + std::string(kFileName);
        if (Fits(path)) {
            g_paramFilePath = path;
        }
    }

    LoadResult result = LoadResult::Missing;
    if (!g_paramFilePath.empty() && FileExists(g_paramFilePath)) {
        SystemParams::Bytes bytes = params.Encode();
        if (ReadFileBytes(g_paramFilePath, bytes.data(), bytes.size())) {
            params = SystemParams::Decode(bytes);
            result = LoadResult::Read;
        } else {
            result = LoadResult::ReadOnly;
        }
    } else {
        params.savedAddress = SystemParams::kDefaultSavedAddress;
    }
    params.language = SystemParams::kEnglish;
    return result;
}

bool ParameterFile::SaveParams(const SystemParams& params) const {
    if (g_paramFilePath.empty()) {
        return false;
    }
    mode_t mode = 0666;  // narrowed by the umask for a new file
    bool replacing = false;
    struct stat st {};
    if (stat(g_paramFilePath.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || !IsWritable(st)) {
            return false;
        }
        mode = st.st_mode & 07777;
        replacing = true;
    }
    const std::string temporary =
        g_paramFilePath + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
    if (!Fits(temporary)) {
        return false;
    }
    unlink(temporary.c_str());  // left over from a crash
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    const SystemParams::Bytes bytes = params.Encode();
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    // The umask narrowed the mode given to open; a file replaced keeps exactly its old one.
    if (ok && replacing) {
        ok = fchmod(fd, mode) == 0;
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temporary.c_str(), g_paramFilePath.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    SyncDirectory(m_programDir);
    return true;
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
