#include <gtest/gtest.h>

#include <cstring>

#include "engine/UnitSelector.h"
#include "protocol/UnitInfo.h"

using namespace quarventa;
using namespace quarventa::engine;

namespace {

TEST(UnitSelector, MacsInEitherFormAndNamesAmongReports) {
    ASSERT_TRUE(ParseMac("02-51-56-01-02-0A"));
    EXPECT_EQ(*ParseMac("02:51:56:01:02:0a"), (MacAddress{0x02, 0x51, 0x56, 0x01, 0x02, 0x0A}));
    for (const char* bad :
         {"02-51-56-01-02", "02-51-56-01-02-0G", "025156010203040", "02.51.56.01.02.0A"}) {
        EXPECT_FALSE(ParseMac(bad)) << bad;
    }
    protocol::UnitInfo a;
    a.ipAddress = 0x0A000010;
    a.mac = {2, 0x51, 0x56, 0, 0, 0x10};
    std::memcpy(a.name.data(), "Rack", 4);
    protocol::UnitInfo b = a;
    b.ipAddress = 0x0A000011;
    b.mac[5] = 0x11;
    const protocol::LocalInterfaces none;
    const auto rack = std::get<UnitSelector>(ParseUnitSelector("Rack", none));
    const auto ambiguous = Resolve(rack, {a, b});
    ASSERT_TRUE(std::holds_alternative<Refusal>(ambiguous));
    EXPECT_EQ(std::get<Refusal>(ambiguous).kind, RefusalKind::Ambiguous);
    EXPECT_NE(std::get<Refusal>(ambiguous).message.find("10.0.0.17 (02-51-56-00-00-11)"),
              std::string::npos);
    const auto byMac = std::get<UnitSelector>(ParseUnitSelector("02:51:56:00:00:11", none));
    ASSERT_TRUE(std::holds_alternative<protocol::UnitInfo>(Resolve(byMac, {a, b})));
    EXPECT_EQ(std::get<protocol::UnitInfo>(Resolve(byMac, {a, b})).ipAddress, b.ipAddress);
    EXPECT_EQ(std::get<Refusal>(Resolve(rack, {})).kind, RefusalKind::NoAnswer);
}

}  // namespace
