// The file as Windows keeps it: the read-only attribute, and MoveFileExW over the old one.
#include "panel/ParamFileAccess.h"

#include <windows.h>

#include <string>

#include "WideText.h"
#include "panel/ParameterFile.h"

namespace quarventa::panel {

namespace {

// A file handle that closes itself.
class File {
  public:
    explicit File(HANDLE handle) : m_handle(handle) {}
    ~File() {
        if (IsOpen()) CloseHandle(m_handle);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return m_handle; }
    // False when the close itself failed: what was written may not be on disk.
    bool Close() {
        const bool closed = IsOpen() && CloseHandle(m_handle) != 0;
        m_handle = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE m_handle;
};

// Only a plain file on a disk counts; a folder, a device or a pipe by that name is none.
bool IsPlainFile(const std::wstring& path, DWORD& attributes) {
    attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

HANDLE OpenExisting(const std::wstring& path, DWORD access) {
    const HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// Writable as this user really may write it: the read-only attribute is respected even where
// the system would let an administrator past it, and the open asks the rights of the file.
HANDLE OpenForUpdate(const std::wstring& path, DWORD access) {
    DWORD attributes = 0;
    if (!IsPlainFile(path, attributes) || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return INVALID_HANDLE_VALUE;
    }
    return OpenExisting(path, access);
}

bool WriteAll(HANDLE h, const SystemParams::Bytes& bytes) {
    DWORD written = 0;
    return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
           written == bytes.size();
}

enum class Replace { Done, Failed, NotPossible };

// Writes a new file beside the old one and moves it over it: a crash or a full disk leaves the
// old file or the new one. NotPossible when the folder takes no new file.
Replace ReplaceWhole(const std::wstring& path, const SystemParams::Bytes& bytes) {
    const std::wstring temporary = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    DeleteFileW(temporary.c_str());  // left over from a crash
    File file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) {
        const DWORD error = GetLastError();
        return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? Replace::Failed
                                                                           : Replace::NotPossible;
    }
    bool ok = WriteAll(file.Handle(), bytes);
    ok = ok && FlushFileBuffers(file.Handle()) != 0;
    ok = file.Close() && ok;
    ok = ok && MoveFileExW(temporary.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        DeleteFileW(temporary.c_str());
        return Replace::Failed;
    }
    return Replace::Done;
}

// Overwrites the open file's bytes and cuts it to their length; for a file this user may write
// in a folder where it may not make a new one.
bool WriteInPlace(HANDLE h, const SystemParams::Bytes& bytes) {
    LARGE_INTEGER start{};
    bool ok = SetFilePointerEx(h, start, nullptr, FILE_BEGIN) != 0;
    ok = ok && WriteAll(h, bytes);
    ok = ok && SetEndOfFile(h) != 0;
    return ok && FlushFileBuffers(h) != 0;
}

}  // namespace

ParamFileState ReadParamFile(const std::string& path, SystemParams::Bytes& bytes) {
    const std::wstring wide = WideText(path);
    if (wide.empty()) {
        return ParamFileState::Missing;
    }
    File file(OpenForUpdate(wide, GENERIC_READ | GENERIC_WRITE));
    if (file.IsOpen()) {
        DWORD done = 0;
        while (done < bytes.size()) {
            DWORD n = 0;
            if (!ReadFile(file.Handle(), bytes.data() + done,
                          static_cast<DWORD>(bytes.size() - done), &n, nullptr) ||
                n == 0) {
                break;
            }
            done += n;
        }
        return ParamFileState::Writable;
    }
    DWORD attributes = 0;
    if (IsPlainFile(wide, attributes) && File(OpenExisting(wide, GENERIC_READ)).IsOpen()) {
        return ParamFileState::ReadOnly;
    }
    return ParamFileState::Missing;
}

bool WriteParamFile(const std::string& path, const std::string& dir,
                    const SystemParams::Bytes& bytes) {
    static_cast<void>(dir);  // MOVEFILE_WRITE_THROUGH puts the folder's entry on disk too
    const std::wstring wide = WideText(path);
    if (wide.empty()) {
        return false;
    }
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return (error == ERROR_FILE_NOT_FOUND) && ReplaceWhole(wide, bytes) == Replace::Done;
    }
    // Only a file this user may write is ever written or replaced; a folder that lets it make
    // files is not enough.
    File file(OpenForUpdate(wide, GENERIC_WRITE));
    if (!file.IsOpen()) {
        return false;
    }
    // A file with other names (hard links) is written through, never replaced, which would part
    // it from them.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file.Handle(), &info) && info.nNumberOfLinks == 1) {
        // Windows moves nothing over a file that is open without delete sharing.
        file.Close();
        switch (ReplaceWhole(wide, bytes)) {
            case Replace::Done:
                return true;
            case Replace::Failed:
                return false;
            case Replace::NotPossible:
                break;
        }
        File again(OpenForUpdate(wide, GENERIC_WRITE));
        return again.IsOpen() && WriteInPlace(again.Handle(), bytes) && again.Close();
    }
    return WriteInPlace(file.Handle(), bytes) && file.Close();
}

void MakeDirectory(const std::string& path) {
    const std::wstring wide = WideText(path);
    if (!wide.empty()) {
        CreateDirectoryW(wide.c_str(), nullptr);  // an existing one is fine
    }
}

std::string FindProgramDirectory() {
    // Long enough for any path that fits the path buffer in UTF-8.
    std::wstring path(ParameterFile::kPathBufferSize, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) {
        return {};
    }
    path.resize(n);
    std::string text = Utf8Text(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash + 1 >= ParameterFile::kPathBufferSize) {
        return {};
    }
    text.resize(slash + 1);
    return text;
}

}  // namespace quarventa::panel
