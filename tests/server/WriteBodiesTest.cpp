// The bodies of the writes, checked whole before anything is sent; the lab test holds the
// server's answers to the same words.
#include <gtest/gtest.h>

#include "server/UnitApi.h"
#include "server/WriteBodies.h"

using namespace quarventa;
using namespace quarventa::server;

namespace {

TEST(WriteBodies, DelaysPowerUpAndNamesAreTakenOnlyWhole) {
    struct Case {
        const char* body;
        bool delays;  // taken by DelaysBody
        bool powerUp;
        bool names;
    };
    const Case cases[] = {
        {R"({"delays":[0,1,2,3,4,5,6,300]})", true, false, false},
        {R"({"delays":[0,1,2,3,4,5,6,300.0]})", true, false, false},
        {R"({"delays":[0,1,2,3,4,5,6,301]})", false, false, false},
        {R"({"delays":[0,1,2,3,4,5,6,-1]})", false, false, false},
        {R"({"delays":[0,1,2,3,4,5,6]})", false, false, false},
        {R"({"delays":[0,1,2,3,4,5,6,"7"]})", false, false, false},
        {R"({"delays":[0,1,2,3,4,5,6,1e30]})", false, false, false},
        {R"({"channels":[]})", false, true, false},
        {R"({"channels":[8,1]})", false, true, false},
        {R"({"channels":[0]})", false, false, false},
        {R"({"channels":[2,2]})", false, false, false},
        {R"({"channels":"1"})", false, false, false},
        {R"({"names":["","","","","","","","0123456789abcde"]})", false, false, true},
        {R"({"names":["","","","","","","","0123456789abcdef"]})", false, false, false},
        {R"({"names":["","","","","","","",7]})", false, false, false},
        {R"([])", false, false, false},
        {R"({"delays":[0,1,2,3,4,5,6,7],"extra":1})", false, false, false},
    };
    for (const Case& c : cases) {
        const Json body = std::get<Json>(ParseBody(c.body));
        EXPECT_EQ(std::holds_alternative<protocol::DelayEntries>(DelaysBody(body)), c.delays)
            << c.body;
        EXPECT_EQ(std::holds_alternative<protocol::PowerUpFlags>(PowerUpBody(body)), c.powerUp)
            << c.body;
        EXPECT_EQ(std::holds_alternative<protocol::ChannelNames>(
                      NamesBody(body, protocol::ChannelNames::Defaults())),
                  c.names)
            << c.body;
    }
    EXPECT_TRUE(std::holds_alternative<engine::Refusal>(ParseBody("{\"delays\":")));
}

TEST(WriteBodies, PathsAreDecodedPieceByPiece) {
    EXPECT_EQ(*PathSegments("/api/v1/units/Stage%20Rack%2FA"),
              (std::vector<std::string>{"api", "v1", "units", "Stage Rack/A"}));
    EXPECT_EQ(*PathSegments("/api/v1/units/"),
              (std::vector<std::string>{"api", "v1", "units", ""}));
    for (const char* broken :
         {"/api/v1/units/Rack%2", "/api/v1/units/Rack%zz", "/api/v1/units/Rack%0A", "api/v1", ""}) {
        EXPECT_FALSE(PathSegments(broken)) << broken;
    }
}

}  // namespace
