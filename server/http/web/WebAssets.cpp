#include "WebAssets.h"

#include "WebAssetBytes.h"

namespace quarventa::server::web {

namespace {

struct Route {
    std::string_view path;
    std::string_view file;
    std::string_view contentType;
};

constexpr Route kRoutes[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "style.css", "text/css; charset=utf-8"},
};

}  // namespace

std::optional<WebAsset> FindWebAsset(std::string_view path) {
    for (const Route& route : kRoutes) {
        if (route.path != path) continue;
        for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
            const EmbeddedFile& file = kEmbeddedFiles[i];
            if (file.name == route.file) return WebAsset{file.bytes, route.contentType};
        }
    }
    return std::nullopt;
}

}  // namespace quarventa::server::web
