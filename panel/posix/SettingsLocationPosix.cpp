#include "panel/SettingsLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "panel/ParameterFile.h"

#ifndef QUARVENTA_APP_ID
#error "QUARVENTA_APP_ID names the desktop entry that marks an installed program"
#endif

namespace quarventa::panel {

namespace {

constexpr const char* kConfigSubdir = "quarventa";

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir.push_back('/');
    return dir;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A program under <prefix>/bin/ with its desktop entry in <prefix>/share/applications/ was
// installed: its folder belongs to the package manager, even when root could write there.
bool IsInstalled(const std::string& programDir) {
    return IsRegularFile(programDir + "../share/applications/" QUARVENTA_APP_ID ".desktop");
}

// access(2) asks for the real user, who is the one whose settings these are.
bool ProgramDirServes(const std::string& programDir) {
    return IsRegularFile(programDir + std::string(ParameterFile::kFileName)) ||
           access(programDir.c_str(), W_OK | X_OK) == 0;
}

// Relative values are ignored, as the base directory rules say.
std::string ConfigBase(const SettingsPlace& place) {
    if (!place.xdgConfigHome.empty() && place.xdgConfigHome.front() == '/') {
        return WithSlash(place.xdgConfigHome);
    }
    if (!place.home.empty() && place.home.front() == '/') {
        return WithSlash(place.home) + ".config/";
    }
    return {};
}

// Like mkdir -p, each directory it makes private to the user; existing ones are left as they are.
bool MakePrivateDirectories(const std::string& dir) {
    for (size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return IsDirectory(dir);
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string ChooseSettingsDirectory(const SettingsPlace& place) {
    const std::string programDir = WithSlash(place.programDir);
    const bool installed = !programDir.empty() && IsInstalled(programDir);
    if (!programDir.empty() && !installed && ProgramDirServes(programDir)) return programDir;
    const std::string base = ConfigBase(place);
    if (!base.empty() && MakePrivateDirectories(base + kConfigSubdir + "/")) {
        return base + kConfigSubdir + "/";
    }
    // Nowhere to write: run as usual and save nothing, never into an installed program's folder.
    return installed ? std::string() : programDir;
}

std::string SettingsDirectory() {
    return ChooseSettingsDirectory(
        {FindProgramDirectory(), Environment("XDG_CONFIG_HOME"), Environment("HOME")});
}

}  // namespace quarventa::panel
