#pragma once

#include <optional>
#include <string_view>

namespace quarventa::server::web {

// One of the page's files, as it is to be sent.
struct WebAsset {
    std::string_view bytes;
    std::string_view contentType;
};

// The page's files by request path ("/", "/index.html", "/app.js", "/style.css"); nothing for
// any other path. The bytes live as long as the program.
std::optional<WebAsset> FindWebAsset(std::string_view path);

// The headers every one of the page's files goes out with: the page runs only its own script and
// style, talks only to its own server, and is never framed by another site.
inline constexpr std::string_view kWebAssetPolicy =
    "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace quarventa::server::web
