// What the control server answers, read back into the procedures' structs: the output made of
// them is the output made straight from the units. The documents are made by the functions the
// server makes them with.

#include <gtest/gtest.h>

#include <cstring>

#include "cli/HttpClient.h"
#include "cli/Report.h"
#include "cli/ServerAnswers.h"
#include "server/JobJson.h"

using namespace quarventa;
using namespace quarventa::cli;

namespace {

protocol::ChannelNames NamesOf(std::initializer_list<const char*> texts) {
    protocol::ChannelNames names;
    size_t i = 0;
    for (const char* text : texts) std::memcpy(names.Slot(i++), text, std::strlen(text));
    return names;
}

StatusReply Reply(uint8_t unitId, std::array<uint8_t, 16> cascadeIds, uint8_t channelBits,
                  std::array<int32_t, 8> delays, protocol::PowerUpFlags powerUp) {
    StatusReply reply;
    reply.status.unitId = unitId;
    reply.status.cascadeIds = cascadeIds;
    reply.status.channelBits = channelBits;
    for (size_t i = 0; i < delays.size(); ++i) reply.settings.delays[i].seconds = delays[i];
    reply.settings.powerUpOn = powerUp;
    return reply;
}

TEST(ServerAnswers, AStatusReadBackShowsAsTheUnitsOwn) {
    const protocol::Ipv4Address address(0x0A01020A);
    const struct {
        const char* what;
        StatusReply reply;
        protocol::ChannelNames names;
    } cases[] = {
        {"plain", Reply(1, {1}, 0b10100001, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 0, 0, 0, 0, 0, 1}),
         NamesOf({"Mixer", "Amp L", "", "Sub", "Lights", "6", "7", "Spare"})},
        // Zeros between cascade IDs are not shown, and a power-up byte other than 1 is off.
        {"cascade",
         Reply(7, {0, 3, 0, 9, 0, 0, 12}, 0xFF, {0, 300, 0, 1, 0, 0, 0, 2},
               {2, 1, 0xFF, 0, 1, 0, 0, 0}),
         protocol::ChannelNames::Defaults()},
        // A full slot is shown cut; bytes that are not UTF-8 are Latin-1, and a UTF-8 name.
        {"texts", Reply(0, {}, 0, {}, {}),
         NamesOf({"0123456789abcdef", "B\xFChne", "B\xC3\xBChne", "\xE9\xE9\xE9", "", "", "", ""})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const engine::Json sent = engine::StatusJson(address, c.names, c.reply);
        const StatusReply read = StatusFromJson(sent);
        const protocol::ChannelNames names = NamesFromStatusJson(sent);
        EXPECT_EQ(StatusText(address, names, read), StatusText(address, c.names, c.reply));
        EXPECT_EQ(StatusLine(address, read), StatusLine(address, c.reply));
        EXPECT_EQ(engine::Dump(engine::StatusJson(address, names, read)), engine::Dump(sent));
        EXPECT_EQ(NamesText(address, names), NamesText(address, c.names));
    }
}

TEST(ServerAnswers, AUnitReadBackIsListedAsHeard) {
    protocol::UnitInfo info{};
    info.ipAddress = 0x0A01020B;
    info.subnetMask = 0xFFFFFF00;
    info.gateway = 0x0A010201;
    info.mac = {0x02, 0x51, 0x56, 0x01, 0x02, 0x0B};
    info.idCode = 200;
    std::memcpy(info.name.data(), "B\xFChne links", 12);  // Latin-1
    std::memcpy(info.version.data(), "V2.07", 5);
    const protocol::UnitInfo read = UnitFromJson(engine::UnitJson(info));
    EXPECT_EQ(UnitTableRow(read), UnitTableRow(info));
    EXPECT_EQ(engine::Dump(engine::UnitJson(read)), engine::Dump(engine::UnitJson(info)));
}

TEST(ServerAnswers, AJobReadBackEndsAsItDidOnTheServer) {
    engine::JobStatus job;
    job.id = 42;
    job.unit = protocol::Ipv4Address(0x0A01020A);
    job.order = engine::SequenceJob(true, std::chrono::milliseconds(250));
    job.state = engine::JobState::Failed;
    job.steps = {{1, true, false, std::chrono::milliseconds(0)},
                 {2, true, true, std::chrono::milliseconds(0)},
                 {3, true, false, std::chrono::milliseconds(1234)}};
    job.failure = engine::JobFailure{};
    job.failure->message = "10.1.2.10 does not show channel 4 on";
    for (const auto outcome : {engine::Outcome::NotShown, engine::Outcome::Silent}) {
        job.failure->result.outcome = outcome;
        const engine::JobStatus read =
            JobFromJson(job.unit, job.order, server::JobJson(job, engine::Clock::TimePoint{}));
        EXPECT_EQ(read.id, 42u);
        EXPECT_EQ(read.state, engine::JobState::Failed);
        ASSERT_EQ(read.steps.size(), 3u);
        EXPECT_EQ(read.steps[2].waited, std::chrono::milliseconds(1234));
        EXPECT_EQ(read.SkippedChannels(), std::vector<int>{2});
        ASSERT_TRUE(read.failure);
        EXPECT_EQ(read.failure->message, job.failure->message);
        EXPECT_EQ(read.failure->result.outcome == engine::Outcome::NotShown,
                  outcome == engine::Outcome::NotShown);
    }
    job.state = engine::JobState::Stopped;
    job.failure.reset();
    job.stoppedAfter = 3;
    const engine::JobStatus stopped =
        JobFromJson(job.unit, job.order, server::JobJson(job, engine::Clock::TimePoint{}));
    EXPECT_EQ(stopped.state, engine::JobState::Stopped);
    EXPECT_EQ(stopped.stoppedAfter, 3);
    EXPECT_FALSE(stopped.failure);
}

TEST(ServerAnswers, EachRefusalIsTheFailureTheCliGivesIt) {
    const auto error = [](const char* code, const char* message) {
        return engine::Dump({{"error", {{"code", code}, {"message", message}}}});
    };
    const std::string server = "http://127.0.0.1:8080";
    const struct {
        int status;
        std::string body;
        ExitStatus exit;
        std::string message;
    } cases[] = {
        {400, error("bad-input", "channel 9 is not 1 to 8"), ExitStatus::Usage,
         "channel 9 is not 1 to 8"},
        {409, error("ambiguous", "'Rack' is the name of 2 units"), ExitStatus::Usage,
         "'Rack' is the name of 2 units"},
        {409, error("unit-busy", "10.1.2.10 has a job running: /api/v1/jobs/3; one at a time"),
         ExitStatus::Refused, "10.1.2.10 has a job running: /api/v1/jobs/3; one at a time"},
        {401, error("unauthorized", "a bearer token is needed"), ExitStatus::Refused,
         "the control server at http://127.0.0.1:8080 refused the request: a bearer token is "
         "needed (its token goes in --token-file or QUARVENTA_TOKEN_FILE)"},
        {404, error("not-found", "no unit at '10.1.2.99' has been heard"), ExitStatus::NoAnswer,
         "no unit at '10.1.2.99' has been heard"},
        {504, error("unit-silent", "10.1.2.10 did not answer"), ExitStatus::NoAnswer,
         "10.1.2.10 did not answer"},
        {502, error("unit-refused", "10.1.2.10 does not show it"), ExitStatus::Refused,
         "10.1.2.10 does not show it"},
        {503, error("busy", "64 connections"), ExitStatus::ServerUnreachable,
         "the control server at http://127.0.0.1:8080 answered HTTP 503: 64 connections"},
        {404, "<html>Not Found</html>", ExitStatus::ServerUnreachable,
         "http://127.0.0.1:8080 answered HTTP 404, not as the control server does"},
        {500, R"({"error": "x"})", ExitStatus::ServerUnreachable,
         "http://127.0.0.1:8080 answered HTTP 500, not as the control server does"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Failure failure = FailureOfAnswer(c.status, c.body, server);
        EXPECT_EQ(failure.status, c.exit);
        EXPECT_EQ(failure.message, c.message);
    }
}

TEST(ServerAnswers, AServerIsNamedByAnHttpUrl) {
    const struct {
        const char* text;
        const char* named;  // nullptr: a usage error
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://rack-server.test", "http://rack-server.test:80"},
        {"https://127.0.0.1:8080", nullptr},  // the server speaks plain HTTP
        {"127.0.0.1:8080", nullptr},
        {"http://127.0.0.1:8080/api/v1", nullptr},
        {"http://user:secret@127.0.0.1:8080", nullptr},  // a token never goes in a URL
        {"http://127.0.0.1:0", nullptr},
        {"http://127.0.0.1:65536", nullptr},
        {"http://127.0.0.1:80a", nullptr},
        {"http://:8080", nullptr},
        {"http://", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = ParseServerUrl(c.text);
        if (!c.named) {
            ASSERT_TRUE(std::holds_alternative<Failure>(url));
            EXPECT_EQ(std::get<Failure>(url).status, ExitStatus::Usage);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ServerUrl>(url));
        EXPECT_EQ(std::get<ServerUrl>(url).text, c.named);
    }
}

}  // namespace
