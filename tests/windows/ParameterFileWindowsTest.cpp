// The parameter file on Windows: real files in a folder of the test's own under %TEMP%, named
// with letters outside ASCII so the UTF-8 path has to reach the system as UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panel/ParameterFile.h"
#include "panel/SystemParams.h"

namespace {

namespace fs = std::filesystem;
using quarventa::panel::FindProgramDirectory;
using quarventa::panel::ParameterFile;
using quarventa::panel::SystemParams;

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ParameterFileWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                fs::path(u8"quarventa-\u00dcbung-\u540d\u524d-" +
                         std::u8string(reinterpret_cast<const char8_t*>(
                             std::to_string(GetCurrentProcessId()).c_str())));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_file = m_dir / "SystemParam.dat";
    }
    void TearDown() override {
        SetFileAttributesW(m_file.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(m_dir);
    }
    static SystemParams Sample(uint32_t address) {
        SystemParams params;
        params.savedAddress = address;
        params.channelState = {1, 0, 1, 1, 0, 0, 0, 1};
        params.language = SystemParams::kEnglish;
        return params;
    }
    std::vector<fs::path> Leftovers() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            if (entry.path().filename() != "SystemParam.dat" &&
                entry.path().filename() != "profile") {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    fs::path m_dir;
    fs::path m_file;
};

TEST_F(ParameterFileWindows, SavedIsTheFortyBytesAndReadsBackTheSame) {
    ParameterFile file;
    SystemParams params;
    EXPECT_EQ(file.LoadParams(Utf8(m_dir), params), ParameterFile::LoadResult::Missing);
    EXPECT_EQ(params.savedAddress, SystemParams::kDefaultSavedAddress);
    EXPECT_TRUE(fs::is_directory(m_dir / "profile"));

    const SystemParams saved = Sample(0x0A01020A);
    ASSERT_TRUE(file.SaveParams(saved));
    const SystemParams::Bytes expected = saved.Encode();
    EXPECT_EQ(FileBytes(m_file), std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();

    ParameterFile again;
    SystemParams read;
    EXPECT_EQ(again.LoadParams(Utf8(m_dir) + "/", read), ParameterFile::LoadResult::Read);
    EXPECT_EQ(read, saved);
}

TEST_F(ParameterFileWindows, ASaveReplacesTheOldFileWhole) {
    ParameterFile file;
    SystemParams params;
    file.LoadParams(Utf8(m_dir), params);
    ASSERT_TRUE(file.SaveParams(Sample(0x0A000001)));
    // Longer than the block: the replaced file holds only the new 40 bytes.
    { std::ofstream(m_file, std::ios::binary | std::ios::app) << std::string(100, 'x'); }
    const SystemParams second = Sample(0xC0A80105);
    ASSERT_TRUE(file.SaveParams(second));
    const SystemParams::Bytes expected = second.Encode();
    EXPECT_EQ(FileBytes(m_file), std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ParameterFileWindows, AReadOnlyFileIsNeitherReadNorWritten) {
    const SystemParams::Bytes old = Sample(0x0A000002).Encode();
    {
        std::ofstream(m_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(old.data()), 40);
    }
    ASSERT_TRUE(SetFileAttributesW(m_file.c_str(), FILE_ATTRIBUTE_READONLY));
    ParameterFile file;
    SystemParams params;
    EXPECT_EQ(file.LoadParams(Utf8(m_dir), params), ParameterFile::LoadResult::ReadOnly);
    EXPECT_EQ(params.savedAddress, 0u) << "nothing read";
    EXPECT_FALSE(file.SaveParams(Sample(0x0A000003)));
    EXPECT_EQ(FileBytes(m_file), std::vector<uint8_t>(old.begin(), old.end()));
}

TEST_F(ParameterFileWindows, AFolderOfTheFilesNameCountsAsNone) {
    fs::create_directory(m_file);
    ParameterFile file;
    SystemParams params;
    EXPECT_EQ(file.LoadParams(Utf8(m_dir), params), ParameterFile::LoadResult::Missing);
    EXPECT_FALSE(file.SaveParams(Sample(0x0A000004)));
    EXPECT_TRUE(fs::is_directory(m_file));
}

TEST_F(ParameterFileWindows, AShortFileIsReadOverTheDefaults) {
    const SystemParams::Bytes full = Sample(0x0A000005).Encode();
    {
        std::ofstream(m_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(full.data()), 4);
    }
    ParameterFile file;
    SystemParams params;
    EXPECT_EQ(file.LoadParams(Utf8(m_dir), params), ParameterFile::LoadResult::Read);
    EXPECT_EQ(params.savedAddress, 0x0A000005u);
    EXPECT_EQ(params.channelState, (std::array<uint32_t, 8>{})) << "bytes past the end kept";
}

TEST(WindowsProgramDirectory, IsTheFolderThatHoldsThisProgramInForwardSlashes) {
    const std::string found = FindProgramDirectory();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), '/');
    EXPECT_EQ(found.find('\\'), std::string::npos);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path program(self);
    EXPECT_TRUE(fs::exists(fs::u8path(found) / program.filename()));
}

}  // namespace
