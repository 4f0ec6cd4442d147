#include "ParameterFile.h"

#include "ParamFileAccess.h"

namespace quarventa::panel {

namespace {

bool Fits(const std::string& path) {
    return !path.empty() && path.size() <= ParameterFile::kPathBufferSize - 1;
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
    m_paramFilePath.clear();

    if (!m_programDir.empty()) {
        const std::string profile = m_programDir + std::string(kProfileDirName);
        if (Fits(profile)) {
            MakeDirectory(profile);
        }
        const std::string path = m_programDir + std::string(kFileName);
        if (Fits(path)) {
            m_paramFilePath = path;
        }
    }

    LoadResult result = LoadResult::Missing;
    if (!m_paramFilePath.empty()) {
        SystemParams::Bytes bytes = params.Encode();
        switch (ReadParamFile(m_paramFilePath, bytes)) {
            case ParamFileState::Writable:
                params = SystemParams::Decode(bytes);
                result = LoadResult::Read;
                break;
            case ParamFileState::ReadOnly:
                result = LoadResult::ReadOnly;
                break;
            case ParamFileState::Missing:
                break;
        }
    }
    if (result == LoadResult::Missing) {
        params.savedAddress = SystemParams::kDefaultSavedAddress;
    }
    params.language = SystemParams::kEnglish;
    return result;
}

bool ParameterFile::SaveParams(const SystemParams& params) const {
    if (m_paramFilePath.empty()) {
        return false;
    }
    return WriteParamFile(m_paramFilePath, m_programDir, params.Encode());
}

}  // namespace quarventa::panel
