#pragma once

#include <string>

namespace quarventa::panel {

// What the Windows installer puts beside the programs, and the zip of the same files does not.
inline constexpr const char* kUninstallerName = "uninstall.exe";

// What decides where "SystemParam.dat" (and "profile" beside it) lives.
struct SettingsPlace {
    std::string programDir;     // the running program's directory, final '/' optional
    std::string xdgConfigHome;  // $XDG_CONFIG_HOME, empty when unset (POSIX)
    std::string home;           // $HOME, empty when unset (POSIX)
    std::string appData = {};   // %APPDATA% in UTF-8, empty when unset (Windows)
};

// The program's directory when a "SystemParam.dat" is already there or the real user may write
// there, so a copy run from a folder keeps its file beside it. Otherwise, and always for an
// installed program (on POSIX its desktop entry lies in ../share/applications/, on Windows its
// uninstaller, kUninstallerName, beside it), the user's
// configuration directory, made along with any missing parent: on POSIX
// $XDG_CONFIG_HOME/quarventa/ (default ~/.config/quarventa/) with mode 0700, on Windows
// %APPDATA%/quarventa/. When that cannot be made: the program's directory again, where nothing
// can be written, or for an installed program the empty text, which saves nothing. The result
// ends in '/' unless it is empty; on Windows every '\' is given as '/'.
std::string ChooseSettingsDirectory(const SettingsPlace& place);

// The same for this process: its own directory and its environment.
std::string SettingsDirectory();

}  // namespace quarventa::panel
