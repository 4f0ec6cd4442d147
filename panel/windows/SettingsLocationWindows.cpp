// The settings folder on Windows: beside the program, or %APPDATA%\quarventa\ (always for an
// installed program).
#include "panel/SettingsLocation.h"

#include <windows.h>

#include "WideText.h"
#include "panel/ParameterFile.h"

namespace quarventa::panel {

namespace {

constexpr const char* kConfigSubdir = "quarventa";

std::string WithSlash(std::string dir) {
    for (char& c : dir) {
        if (c == '\\') c = '/';
    }
    if (!dir.empty() && dir.back() != '/') dir.push_back('/');
    return dir;
}

bool IsPlainFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WideText(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WideText(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder's rights (its access list) are the system's to judge: try to make a file there,
// which is gone again when its handle closes.
bool MayWriteIn(const std::string& dir) {
    const std::wstring probe =
        WideText(dir + ".quarventa-" + std::to_string(GetCurrentProcessId()) + ".probe");
    const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(h);
    return true;
}

bool ProgramDirServes(const std::string& programDir) {
    return IsPlainFile(programDir + std::string(ParameterFile::kFileName)) ||
           MayWriteIn(programDir);
}

// The installer puts its uninstaller beside the program, the zip does not: a folder with one
// belongs to the installer (Program Files, even where it is writable, as under Wine), and the
// uninstaller leaves no user file there.
bool IsInstalled(const std::string& programDir) {
    return IsPlainFile(programDir + std::string(kUninstallerName));
}

// Like mkdir -p below the drive (C:/) or the share (//server/share/): a part that is there
// already, or that cannot be made (a share's own name), is passed; the folder must be there in the
// end.
bool MakeDirectories(const std::string& dir) {
    for (size_t slash = dir.find('/', 3); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        CreateDirectoryW(WideText(dir.substr(0, slash)).c_str(), nullptr);
    }
    return IsDirectory(dir);
}

std::string Environment(const wchar_t* name) {
    const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0) return {};
    std::wstring value(length, L'\0');
    const DWORD n = GetEnvironmentVariableW(name, value.data(), length);
    if (n == 0 || n >= length) return {};
    value.resize(n);
    return Utf8Text(value);
}

}  // namespace

std::string ChooseSettingsDirectory(const SettingsPlace& place) {
    const std::string programDir = WithSlash(place.programDir);
    const bool installed = !programDir.empty() && IsInstalled(programDir);
    if (!programDir.empty() && !installed && ProgramDirServes(programDir)) return programDir;
    // Only an absolute %APPDATA% (C:\... or \\server\...) is taken.
    const std::string base = WithSlash(place.appData);
    const bool absolute =
        (base.size() > 2 && base[1] == ':' && base[2] == '/') || base.rfind("//", 0) == 0;
    if (absolute && MakeDirectories(base + kConfigSubdir + "/")) {
        return base + kConfigSubdir + "/";
    }
    // Nowhere to write: run as usual and save nothing, never into an installed program's folder.
    return installed ? std::string() : programDir;
}

std::string SettingsDirectory() {
    SettingsPlace place{FindProgramDirectory(), "", ""};
    place.appData = Environment(L"APPDATA");
    return ChooseSettingsDirectory(place);
}

}  // namespace quarventa::panel
