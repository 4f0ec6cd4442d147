// The page's files as the program serves them: byte for byte the files of the source tree, each
// with its type, and nothing for any other path.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "server/http/web/WebAssets.h"

using quarventa::server::web::FindWebAsset;

namespace {

std::string SourceFile(const std::string& name) {
    std::ifstream in(std::string(QUARVENTA_WEB_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(WebAssets, EachPathGivesItsFileWithItsType) {
    const struct {
        const char* path;
        const char* file;
        const char* type;
    } cases[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/index.html", "index.html", "text/html; charset=utf-8"},
        {"/app.js", "app.js", "text/javascript; charset=utf-8"},
        {"/style.css", "style.css", "text/css; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto asset = FindWebAsset(c.path);
        ASSERT_TRUE(asset.has_value());
        const std::string expected = SourceFile(c.file);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(asset->bytes, expected);
        EXPECT_EQ(asset->contentType, c.type);
    }
}

TEST(WebAssets, NoOtherPathIsServed) {
    for (const char* path : {"", "/app.js/", "/APP.JS", "/index.htm", "/style.css?x", "//",
                             "/../app.js", "/api/v1/units", "/WebAssets.cpp", "/CMakeLists.txt"}) {
        EXPECT_FALSE(FindWebAsset(path).has_value()) << path;
    }
}

TEST(WebAssets, ThePageNamesOnlyItsOwnFiles) {
    // Nothing fetched from elsewhere: racks are often offline.
    for (const char* path : {"/", "/app.js", "/style.css"}) {
        const std::string text(FindWebAsset(path)->bytes);
        EXPECT_EQ(text.find("http://"), std::string::npos) << path;
        EXPECT_EQ(text.find("https://"), std::string::npos) << path;
    }
    const std::string page(FindWebAsset("/")->bytes);
    EXPECT_NE(page.find("src=\"/app.js\""), std::string::npos);
    EXPECT_NE(page.find("href=\"/style.css\""), std::string::npos);
    // No inline script or style: the page keeps to default-src 'self'.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<style"), std::string::npos);
    EXPECT_EQ(page.find(" style=\""), std::string::npos);
    EXPECT_EQ(page.find(" onclick="), std::string::npos);
}

}  // namespace
