#pragma once

#include <string>

namespace quarventa::panel {

// What decides where "SystemParam.dat" (and "profile" beside it) lives.
struct SettingsPlace {
    std::string programDir;     // the running program's directory, final '/' optional
    std::string xdgConfigHome;  // $XDG_CONFIG_HOME, empty when unset
    std::string home;           // $HOME, empty when unset
};

// The program's directory when a "SystemParam.dat" is already there or the real user may write
// there, so a copy run from a folder keeps its file beside it. Otherwise, and always for an
// installed program (its desktop entry lies in ../share/applications/), the user's configuration
// directory $XDG_CONFIG_HOME/quarventa/ (default ~/.config/quarventa/), made with mode 0700 along
// with any missing parent. When that cannot be made: the program's directory again, where nothing
// can be written, or for an installed program the empty text, which saves nothing. The result
// ends in '/' unless it is empty.
std::string ChooseSettingsDirectory(const SettingsPlace& place);

// The same for this process: its own directory and its environment.
std::string SettingsDirectory();

}  // namespace quarventa::panel
