#include "ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarventa::unitsim {

namespace {

std::string SizeText(size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

ConfigFileText ReadConfigFile(const std::string& path, size_t largest) {
    ConfigFileText result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        result.error = "cannot read config " + path +
                       (fd < 0 ? std::string(": ") + std::strerror(errno) : ": a directory");
        if (fd >= 0) close(fd);
        return result;
    }
    char chunk[16384];
    while (true) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = "cannot read config " + path + ": " + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        if (result.text.size() + static_cast<size_t>(n) > largest) {
            result.error =
                "config " + path + " is larger than " + SizeText(largest) + ": not a config";
            break;
        }
        result.text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    if (!result.ok()) result.text.clear();
    return result;
}

}  // namespace quarventa::unitsim
