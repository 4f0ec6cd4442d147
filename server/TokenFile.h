#pragma once

#include <string>
#include <variant>

namespace quarventa::server {

// The bearer token every API request must carry once the server listens beyond loopback. It is
// read from a file the operator keeps to themself: a regular file owned by the user the server
// runs as, with no access for group or others. Otherwise the refusal says why, in a sentence.
struct TokenRefusal {
    std::string message;
};

std::variant<std::string, TokenRefusal> ReadTokenFile(const std::string& path);

// Another secret kept the same way (the MQTT broker's password): what names the file in a
// refusal; one line, of at least minBytes, spaces within it allowed when spacesAllowed.
struct SecretRules {
    std::string what = "the token file";
    size_t minBytes = 16;
    bool spacesAllowed = false;
};
std::variant<std::string, TokenRefusal> ReadSecretFile(const std::string& path,
                                                       const SecretRules& rules);

// Compares in time that depends only on the lengths, never on where the texts differ.
bool SameToken(const std::string& given, const std::string& expected);

}  // namespace quarventa::server
