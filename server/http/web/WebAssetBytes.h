#pragma once

#include <cstddef>
#include <string_view>

namespace quarventa::server::web {

// A file of the page as the build embedded it (WebAssetBytes.cpp, generated).
struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

}  // namespace quarventa::server::web
