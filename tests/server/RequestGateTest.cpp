// Who the gate lets through, as a table; the lab test holds the running server to the same.
#include <gtest/gtest.h>

#include "server/RequestGate.h"
#include "server/TokenFile.h"

using namespace quarventa;
using namespace quarventa::server;

namespace {

constexpr const char* kToken = "a-token-of-twenty-chars";

TEST(RequestGate, HostOriginTokenAndJsonDecideAsTheTableSays) {
    const GateRules loopback = MakeGateRules("127.0.0.1", 8080, {"rack.example"}, "");
    const GateRules guarded = MakeGateRules("10.0.0.1", 8080, {}, kToken);
    const std::string bearer = std::string("Bearer ") + kToken;
    struct Case {
        const char* what;
        const GateRules& rules;
        GateRequest request;
        int status;  // 0: let through
    };
    const auto Get = [](std::optional<std::string_view> host) {
        GateRequest r;
        r.method = "GET";
        r.host = host;
        return r;
    };
    const auto Put = [](std::string_view host, std::optional<std::string_view> type) {
        GateRequest r;
        r.method = "PUT";
        r.host = host;
        r.contentType = type;
        return r;
    };
    const auto With = [](GateRequest r, std::optional<std::string_view> origin,
                         std::optional<std::string_view> authorization) {
        r.origin = origin;
        r.authorization = authorization;
        return r;
    };
    const Case cases[] = {
        {"the bound address and port", loopback, Get("127.0.0.1:8080"), 0},
        {"without the port", loopback, Get("127.0.0.1"), 0},
        {"localhost on loopback", loopback, Get("LOCALHOST:8080"), 0},
        {"a name given", loopback, Get("rack.example:8080"), 0},
        {"another port", loopback, Get("127.0.0.1:9090"), 403},
        {"a rebound name", loopback, Get("evil.example:8080"), 403},
        {"no Host", loopback, Get(std::nullopt), 403},
        {"localhost beyond loopback", guarded, With(Get("localhost:8080"), {}, bearer), 403},
        {"JSON", loopback, Put("127.0.0.1:8080", "application/json; charset=utf-8"), 0},
        {"not JSON", loopback, Put("127.0.0.1:8080", "text/plain"), 415},
        {"no type", loopback, Put("127.0.0.1:8080", std::nullopt), 415},
        {"its own page", loopback,
         With(Put("127.0.0.1:8080", "application/json"), "http://127.0.0.1:8080", {}), 0},
        {"another page", loopback,
         With(Put("127.0.0.1:8080", "application/json"), "http://evil.example", {}), 403},
        {"a null origin", loopback, With(Put("127.0.0.1:8080", "application/json"), "null", {}),
         403},
        {"the token", guarded, With(Get("10.0.0.1:8080"), {}, bearer), 0},
        {"no token", guarded, Get("10.0.0.1:8080"), 401},
        {"a token one short", guarded,
         With(Get("10.0.0.1:8080"), {}, bearer.substr(0, bearer.size() - 1)), 401},
        {"a token one long", guarded, With(Get("10.0.0.1:8080"), {}, bearer + "x"), 401},
        {"another scheme", guarded, With(Get("10.0.0.1:8080"), {}, std::string("Basic ") + kToken),
         401},
        {"the Host is checked before the token", guarded, Get("evil.example"), 403},
    };
    for (const Case& c : cases) {
        const auto refusal = CheckRequest(c.rules, c.request);
        EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.what;
    }
}

TEST(RequestGate, BoundToEveryAddressAHostOfThisMachinesOwnIsTheServers) {
    protocol::LocalInterfaces interfaces;
    interfaces.AddOwn(protocol::Ipv4Address::FromOctets(192, 168, 5, 2));
    const GateRules rules = MakeGateRules("0.0.0.0", 8080, {}, kToken, &interfaces);
    const std::string bearer = std::string("Bearer ") + kToken;
    GateRequest request;
    request.method = "GET";
    request.authorization = bearer;
    for (const auto& [host, status] :
         std::vector<std::pair<std::string, int>>{{"192.168.5.2:8080", 0},
                                                  {"192.168.5.2", 0},
                                                  {"192.168.5.3:8080", 403},
                                                  {"192.168.5.2:8081", 403},
                                                  {"0.0.0.0:8080", 0}}) {
        request.host = host;
        const auto refusal = CheckRequest(rules, request);
        EXPECT_EQ(refusal ? refusal->status : 0, status) << host;
    }
}

TEST(TokenFile, TheSameTokenOnlyWhenEveryByteAndTheLengthAgree) {
    EXPECT_TRUE(SameToken(kToken, kToken));
    EXPECT_FALSE(SameToken("", kToken));
    EXPECT_FALSE(SameToken(std::string(kToken) + "x", kToken));
    std::string last = kToken;
    last.back() = 'X';
    EXPECT_FALSE(SameToken(last, kToken));
    std::string withNul = kToken;
    withNul[3] = '\0';
    EXPECT_FALSE(SameToken(withNul, kToken));
}

}  // namespace
