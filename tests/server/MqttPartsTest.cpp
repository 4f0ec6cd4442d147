// The MQTT front end's decisions that need no broker: which topics are commands, which
// commands are carried out, and what Home Assistant is told. The lab test holds the same
// against a real broker.
#include <gtest/gtest.h>

#include "server/mqtt/CommandFilter.h"
#include "server/mqtt/DiscoveryConfigs.h"
#include "server/mqtt/MqttTopics.h"

using namespace quarventa::server::mqtt;
using quarventa::engine::Json;

namespace {

const MacAddress kMac{0x02, 0x51, 0x56, 0x0a, 0x0b, 0xc0};

TEST(MqttTopics, CommandTopicsAreReadOnlyInTheirOwnShape) {
    const MqttTopics topics("site/a/", "rack-1");
    struct Case {
        const char* topic;
        bool command;
        CommandTopic::Kind kind;
        int channel;
    };
    const Case cases[] = {
        {"site/a/0251560a0bc0/channel/1/set", true, CommandTopic::Kind::Channel, 1},
        {"site/a/0251560a0bc0/channel/8/set", true, CommandTopic::Kind::Channel, 8},
        {"site/a/0251560a0bc0/sequence/set", true, CommandTopic::Kind::Sequence, 0},
        {"site/a/0251560a0bc0/channel/0/set", false, {}, 0},
        {"site/a/0251560a0bc0/channel/9/set", false, {}, 0},
        {"site/a/0251560a0bc0/channel/10/set", false, {}, 0},
        {"site/a/0251560a0bc0/channel/1", false, {}, 0},
        {"site/a/0251560A0BC0/channel/1/set", false, {}, 0},
        {"site/a/0251560a0bc/channel/1/set", false, {}, 0},
        {"site/a/0251560a0bc0x/channel/1/set", false, {}, 0},
        {"site/b/0251560a0bc0/channel/1/set", false, {}, 0},
        {"site/ab/0251560a0bc0/channel/1/set", false, {}, 0},
        {"site/a/0251560a0bc0/sequence/set/x", false, {}, 0},
        {"site/a", false, {}, 0},
        {"", false, {}, 0},
    };
    for (const Case& c : cases) {
        const auto parsed = topics.ParseCommand(c.topic);
        EXPECT_TRUE(!c.command || topics.InCommandFilters(c.topic)) << c.topic;
        ASSERT_EQ(parsed.has_value(), c.command) << c.topic;
        if (!parsed) continue;
        EXPECT_EQ(parsed->mac, kMac) << c.topic;
        EXPECT_EQ(parsed->kind, c.kind) << c.topic;
        EXPECT_EQ(parsed->channel, c.channel) << c.topic;
    }
    EXPECT_EQ(topics.ChannelSet(kMac, 3), "site/a/0251560a0bc0/channel/3/set");
    EXPECT_EQ(topics.BridgeAvailability(), "site/a/bridge/rack-1/availability");
    EXPECT_TRUE(topics.ParseCommand(topics.ChannelSet(kMac, 3)).has_value());
    EXPECT_TRUE(topics.ParseCommand(topics.SequenceSet(kMac)).has_value());
    // What the command filters take but is no command is answered in the log, not ignored.
    for (const char* taken :
         {"site/a/x/channel/9/set", "site/a/0251560A0BC0/sequence/set", "site/a/x/channel//set"}) {
        EXPECT_TRUE(topics.InCommandFilters(taken)) << taken;
    }
    for (const char* other :
         {"site/a/0251560a0bc0/availability", "site/a/bridge/r/availability", "site/a/x/channel/1",
          "site/b/x/sequence/set", "site/a/x/y/sequence/set"}) {
        EXPECT_FALSE(topics.InCommandFilters(other)) << other;
    }
}

TEST(MqttTopics, PrefixesServerIdsAndPayloads) {
    for (const char* good : {"quarventa/", "quarventa", "site/hall-2", "a"}) {
        EXPECT_FALSE(PrefixProblem(good)) << good;
    }
    for (const char* bad : {"", "/", "a/+/b", "a/#", "/a", "a//b", "a\nb"}) {
        EXPECT_TRUE(PrefixProblem(bad)) << bad;
    }
    EXPECT_FALSE(ServerIdProblem("stage-left.local"));
    for (const char* bad : {"", "a/b", "a+", "#", "a\tb"}) {
        EXPECT_TRUE(ServerIdProblem(bad)) << bad;
    }
    EXPECT_EQ(ParseOnOff("ON"), true);
    EXPECT_EQ(ParseOnOff("OFF"), false);
    for (const char* bad : {"on", "off", "1", "", "ON ", "TOGGLE"}) {
        EXPECT_FALSE(ParseOnOff(bad)) << bad;
    }
}

ArrivedCommand Command(int id, bool duplicate, bool retained = false, int qos = 1) {
    ArrivedCommand command;
    command.packetId = id;
    command.duplicate = duplicate;
    command.retained = retained;
    command.qos = qos;
    return command;
}

TEST(CommandFilter, EachCommandIsCarriedOutOnce) {
    struct Step {
        const char* what;
        std::optional<bool> connectedWithSession;  // a (re)connection before the command
        ArrivedCommand command;
        CommandVerdict verdict;
    };
    const Step steps[] = {
        {"a new session", false, Command(1, false), CommandVerdict::CarryOut},
        {"sent again on the same connection", {}, Command(1, true), CommandVerdict::Repeated},
        {"a duplicate never seen: its first delivery was lost",
         {},
         Command(2, true),
         CommandVerdict::CarryOut},
        {"back with the session, the one not acknowledged again", true, Command(2, true),
         CommandVerdict::Repeated},
        {"an id used again for a new command", {}, Command(1, false), CommandVerdict::CarryOut},
        {"and that one resent", {}, Command(1, true), CommandVerdict::Repeated},
        {"retained", {}, Command(3, false, true), CommandVerdict::Retained},
        {"at QoS 0: sent once", {}, Command(0, false, false, 0), CommandVerdict::CarryOut},
        {"the session lost: the ids start again", false, Command(1, true),
         CommandVerdict::CarryOut},
    };
    CommandFilter filter;
    for (const Step& step : steps) {
        if (step.connectedWithSession) filter.Connected(*step.connectedWithSession);
        EXPECT_EQ(filter.Judge(step.command), step.verdict) << step.what;
    }
}

TEST(CommandFilter, ADuplicateOnTheFirstConnectionToAKeptSessionMayHaveBeenCarriedOutBefore) {
    CommandFilter filter;
    filter.Connected(true);
    EXPECT_EQ(filter.Judge(Command(7, true)), CommandVerdict::Repeated);
    EXPECT_EQ(filter.Judge(Command(8, false)), CommandVerdict::CarryOut);
    filter.Connected(true);
    EXPECT_EQ(filter.Judge(Command(9, true)), CommandVerdict::CarryOut);
    EXPECT_EQ(filter.Judge(Command(8, true)), CommandVerdict::Repeated);
}

TEST(CommandFilter, ACommandLivesAsItsPublisherSaysAndNeverMoreThanAMinute) {
    const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    using std::chrono::seconds;
    EXPECT_EQ(CommandDeadline(now, std::nullopt), now + seconds(60));
    EXPECT_EQ(CommandDeadline(now, seconds(5)), now + seconds(5));
    EXPECT_EQ(CommandDeadline(now, seconds(0)), now);
    EXPECT_EQ(CommandDeadline(now, seconds(3600)), now + seconds(60));
}

TEST(DiscoveryConfigs, OneDeviceEightNamedSwitchesAndTwoButtons) {
    const MqttTopics topics("quarventa/", "rack-1");
    DiscoveredUnit unit;
    unit.mac = kMac;
    unit.name = "Stage left";
    unit.version = "V2.3";
    unit.idCode = 4;
    unit.channelNames = {"Amp L", "Amp R", "", "Desk", "Ü-Licht", "6", "7", "8"};
    const auto configs = DiscoveryConfigs(topics, unit);
    ASSERT_EQ(configs.size(), 10u);
    const auto topicsOnly = DiscoveryTopics(kMac);
    for (size_t i = 0; i < configs.size(); ++i) {
        EXPECT_EQ(configs[i].topic, topicsOnly[i]);
        const Json config = Json::parse(configs[i].payload);
        EXPECT_EQ(config["device"]["identifiers"][0], "quarventa_0251560a0bc0");
        EXPECT_EQ(config["device"]["name"], "Stage left");
        EXPECT_EQ(config["device"]["sw_version"], "V2.3");
        EXPECT_EQ(config["device"]["connections"], Json::parse(R"([["mac","02:51:56:0a:0b:c0"]])"));
        EXPECT_EQ(config["availability"][0]["topic"], "quarventa/0251560a0bc0/availability");
        EXPECT_EQ(config["availability"][1]["topic"], "quarventa/bridge/rack-1/availability");
        EXPECT_EQ(config["availability_mode"], "all");
    }
    const Json first = Json::parse(configs[0].payload);
    EXPECT_EQ(configs[0].topic, "homeassistant/switch/quarventa_0251560a0bc0/channel1/config");
    EXPECT_EQ(first["name"], "Amp L");
    EXPECT_EQ(first["command_topic"], "quarventa/0251560a0bc0/channel/1/set");
    EXPECT_EQ(first["state_topic"], "quarventa/0251560a0bc0/channel/1");
    EXPECT_EQ(Json::parse(configs[2].payload)["name"], "Channel 3");
    EXPECT_EQ(Json::parse(configs[4].payload)["name"], "Ü-Licht");
    const Json on = Json::parse(configs[8].payload);
    const Json off = Json::parse(configs[9].payload);
    EXPECT_EQ(on["command_topic"], "quarventa/0251560a0bc0/sequence/set");
    EXPECT_EQ(on["payload_press"], "ON");
    EXPECT_EQ(off["payload_press"], "OFF");
    EXPECT_NE(on["unique_id"], off["unique_id"]);
}

}  // namespace
