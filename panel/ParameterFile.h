#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "SystemParams.h"

namespace quarventa::panel {

// "SystemParam.dat" in the program's directory, with the empty "profile" directory beside it.
// No failure is ever reported to the operator; a path that does not fit its 512-byte buffer is
// not used at all, so a cut path can never name some other file.
class ParameterFile {
  public:
    static constexpr size_t kPathBufferSize = 512;
    static constexpr std::string_view kFileName = "SystemParam.dat";
    static constexpr std::string_view kProfileDirName = "profile";

    enum class LoadResult {
        Missing,   // no regular file there (a FIFO, a directory, a device count as none): the
                   // block keeps its zeros, savedAddress = 192.168.1.240
        ReadOnly,  // there, but this user may not write it: nothing read, the block stays
        Read,      // up to 40 bytes read over the block
    };

    // programDir: the directory the program lies in; a missing final '/' is added. Creates
    // "profile", reads the block and sets language to 1.
    LoadResult LoadParams(std::string_view programDir, SystemParams& params);

    // Writes the 40 bytes, only when this user may really write the file (or make it, when it
    // is not there). Where the folder lets it, the file is replaced atomically, keeping its mode
    // and owner: a crash or a full disk leaves either the old file or the new one. Where the
    // folder does not (or the owner could not be kept), the file is written in place. A file
    // without write permission bits, or that is not a regular file, is left alone.
    bool SaveParams(const SystemParams& params) const;

    // Empty when the path did not fit.
    const std::string& ProgramDir() const { return m_programDir; }
    const std::string& ParamFilePath() const { return m_paramFilePath; }

  private:
    std::string m_programDir;
    std::string m_paramFilePath;
};

// The directory of the running program with its final '/', from /proc/self/exe; empty when
// it cannot be read or does not fit the path buffer.
std::string FindProgramDirectory();

}  // namespace quarventa::panel
