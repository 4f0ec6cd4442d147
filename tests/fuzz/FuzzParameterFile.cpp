// Arbitrary file contents through the parameter file's load, then a save of what was loaded.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "panel/ParameterFile.h"

using namespace quarventa::panel;

namespace {

const std::string& Directory() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/quarventa-fuzz-params-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern) + "/";
    }();
    return dir;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Directory() + "SystemParam.dat";
    WriteFile(path, data, size);

    ParameterFile file;
    SystemParams params;
    if (file.LoadParams(Directory(), params) != ParameterFile::LoadResult::Read) std::abort();
    if (params.language != 1) std::abort();
    // The words the file covers are its bytes; the rest stay zero.
    const SystemParams::Bytes bytes = params.Encode();
    for (size_t i = 0; i < 36; ++i) {
        if (bytes[i] != (i < size ? data[i] : 0)) std::abort();
    }

    if (!file.SaveParams(params)) std::abort();
    uint8_t back[64];
    FILE* f = std::fopen(path.c_str(), "rb");
    const size_t n = std::fread(back, 1, sizeof back, f);
    std::fclose(f);
    if (n != SystemParams::kSize || std::memcmp(back, bytes.data(), n) != 0) std::abort();
    return 0;
}
