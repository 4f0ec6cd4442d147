#pragma once

#include <string>

#include "SystemParams.h"

namespace quarventa::panel {

// The parameter file's reads and writes as the system does them. Paths are UTF-8 and may use
// '/' on every system.

enum class ParamFileState {
    Missing,   // no regular file there (a FIFO, a directory, a device count as none)
    ReadOnly,  // there, but this user may not write it: nothing was read
    Writable,  // read: up to its size over bytes, the rest left as it was
};

// Reads the file only when this user may also write it, as the program reads what it will save.
ParamFileState ReadParamFile(const std::string& path, SystemParams::Bytes& bytes);

// Writes the bytes, only when this user may really write the file (or make it, when it is not
// there), replacing it whole where the folder dir lets it: a crash or a full disk leaves the old
// file or the new one.
bool WriteParamFile(const std::string& path, const std::string& dir,
                    const SystemParams::Bytes& bytes);

// An existing one is fine; failures are not reported.
void MakeDirectory(const std::string& path);

}  // namespace quarventa::panel
