// Where the settings go on Windows: beside the program while that serves, else
// %APPDATA%/quarventa/. Real folders under %TEMP%.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "panel/SettingsLocation.h"

namespace {

namespace fs = std::filesystem;
using quarventa::panel::ChooseSettingsDirectory;
using quarventa::panel::SettingsPlace;

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

class SettingsLocationWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("quarventa-settings-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "program");
    }
    void TearDown() override { fs::remove_all(m_root); }
    fs::path m_root;
};

TEST_F(SettingsLocationWindows, AWritableProgramFolderKeepsTheFileBesideIt) {
    SettingsPlace place{Utf8(m_root / "program"), "", ""};
    place.appData = Utf8(m_root / "appdata");
    EXPECT_EQ(ChooseSettingsDirectory(place), Utf8(m_root / "program") + "/");
    EXPECT_TRUE(fs::is_empty(m_root / "program")) << "the probe of the folder was left behind";
    EXPECT_FALSE(fs::exists(m_root / "appdata"));
}

TEST_F(SettingsLocationWindows, WithoutAProgramFolderTheUsersAppDataIsMadeAndUsed) {
    // A folder that is not there cannot be written: as one the user may not write.
    SettingsPlace place{Utf8(m_root / "gone"), "", ""};
    // As Windows gives it, with backslashes.
    std::string appData = (m_root / "roaming" / "deeper").string();
    for (char& c : appData) {
        if (c == '/') c = '\\';
    }
    place.appData = appData;
    const std::string chosen = ChooseSettingsDirectory(place);
    EXPECT_EQ(chosen, Utf8(m_root / "roaming" / "deeper" / "quarventa") + "/");
    EXPECT_TRUE(fs::is_directory(m_root / "roaming" / "deeper" / "quarventa"));
}

// Program Files is writable under Wine (and for an administrator): the uninstaller beside the
// program marks the folder as the installer's all the same, even with a file left there.
TEST_F(SettingsLocationWindows, AnInstalledProgramKeepsItsFileInAppDataThoughItsFolderIsWritable) {
    std::ofstream(m_root / "program" / "uninstall.exe") << "MZ";
    for (const bool fileBesideIt : {false, true}) {
        if (fileBesideIt) std::ofstream(m_root / "program" / "SystemParam.dat") << "old";
        SettingsPlace place{Utf8(m_root / "program"), "", ""};
        place.appData = Utf8(m_root / "appdata");
        EXPECT_EQ(ChooseSettingsDirectory(place), Utf8(m_root / "appdata" / "quarventa") + "/")
            << "with a parameter file beside it: " << fileBesideIt;
    }
    // With no %APPDATA% to use: nothing saved, and still not into the installer's folder.
    SettingsPlace nowhere{Utf8(m_root / "program"), "", ""};
    nowhere.appData = "relative\\appdata";
    EXPECT_EQ(ChooseSettingsDirectory(nowhere), "");
}

TEST_F(SettingsLocationWindows, NowhereToWriteLeavesTheProgramFolderWhichSavesNothing) {
    SettingsPlace place{Utf8(m_root / "gone"), "", ""};
    place.appData = "relative\\appdata";  // not a place on a drive: not taken
    EXPECT_EQ(ChooseSettingsDirectory(place), Utf8(m_root / "gone") + "/");
}

}  // namespace
