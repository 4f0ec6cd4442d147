// Reads or writes SystemParam.dat in a folder through ParameterFile, as the window does, and
// prints what it holds, so the file of one build can be read by another.
//   param-file-tool read DIR
//   param-file-tool write DIR ADDRESS CHANNELS    (ADDRESS dotted, CHANNELS eight 0/1 digits)
#include <cstdio>
#include <cstring>
#include <string>

#include "panel/ParameterFile.h"
#include "panel/SystemParams.h"
#include "protocol/Ipv4Address.h"
#include "protocol/ResolveAddress.h"

using quarventa::panel::ParameterFile;
using quarventa::panel::SystemParams;

namespace {

const char* ResultName(ParameterFile::LoadResult result) {
    switch (result) {
        case ParameterFile::LoadResult::Missing:
            return "missing";
        case ParameterFile::LoadResult::ReadOnly:
            return "read-only";
        case ParameterFile::LoadResult::Read:
            return "read";
    }
    return "?";
}

void Print(ParameterFile::LoadResult result, const SystemParams& params) {
    std::string channels;
    for (const uint32_t state : params.channelState) channels += std::to_string(state);
    std::printf("%s address=%s channels=%s language=%u\n", ResultName(result),
                quarventa::protocol::Ipv4Address(params.savedAddress).ToDotted().c_str(),
                channels.c_str(), static_cast<unsigned>(params.language));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        ParameterFile file;
        SystemParams params;
        const auto result = file.LoadParams(argv[2], params);
        Print(result, params);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "write") == 0 && std::strlen(argv[4]) == 8) {
        ParameterFile file;
        SystemParams params;
        file.LoadParams(argv[2], params);
        params.savedAddress = quarventa::protocol::ResolveAddress(argv[3]).Value();
        for (size_t i = 0; i < params.channelState.size(); ++i) {
            params.channelState[i] = argv[4][i] == '1' ? 1 : 0;
        }
        if (!file.SaveParams(params)) {
            std::fprintf(stderr, "param-file-tool: not saved\n");
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: param-file-tool read DIR | write DIR ADDRESS CHANNELS\n");
    return 2;
}
