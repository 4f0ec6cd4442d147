#include "TokenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarventa::server {

namespace {

constexpr size_t kMaxTokenBytes = 4096;

}  // namespace

std::variant<std::string, TokenRefusal> ReadTokenFile(const std::string& path) {
    return ReadSecretFile(path, SecretRules{});
}

std::variant<std::string, TokenRefusal> ReadSecretFile(const std::string& path,
                                                       const SecretRules& rules) {
    const std::string where = rules.what + " " + path;
    // Not followed through a link: the checks below are of the file itself.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        return TokenRefusal{"cannot open " + where + ": " + std::strerror(errno)};
    }
    struct stat info {};
    std::string token;
    std::string problem;
    if (fstat(fd, &info) != 0) {
        problem = "cannot read " + where + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = where + " is not a regular file";
    } else if (info.st_uid != geteuid()) {
        problem = where + " is not owned by the user the server runs as";
    } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        problem = where + " can be read or written by others: chmod 600 it";
    } else if (info.st_size > static_cast<off_t>(kMaxTokenBytes)) {
        problem = where + " is longer than " + std::to_string(kMaxTokenBytes) + " bytes";
    } else {
        char buffer[kMaxTokenBytes];
        ssize_t n = 0;
        while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) token.append(buffer, static_cast<size_t>(n));
        }
        while (!token.empty() && (token.back() == '\n' || token.back() == '\r' ||
                                  token.back() == ' ' || token.back() == '\t')) {
            token.pop_back();
        }
        if (token.size() < rules.minBytes) {
            problem = rules.minBytes <= 1
                          ? where + " is empty"
                          : where + " holds fewer than " + std::to_string(rules.minBytes) +
                                " characters: a token must be hard to guess";
        } else if (token.find_first_of(rules.spacesAllowed ? "\r\n" : " \t\r\n") !=
                   std::string::npos) {
            problem = rules.spacesAllowed
                          ? where + " must hold the secret on one line"
                          : where + " must hold one token on one line, without spaces";
        }
    }
    close(fd);
    if (!problem.empty()) {
        return TokenRefusal{problem};
    }
    return token;
}

bool SameToken(const std::string& given, const std::string& expected) {
    // Every byte of the expected token is looked at whatever the given one holds.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= static_cast<unsigned>(g ^ static_cast<unsigned char>(expected[i]));
    }
    return difference == 0;
}

}  // namespace quarventa::server
