// The tool's driving loop over an engine on the steady clock, without sockets (a fake transport
// takes what is sent; nothing answers).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "FakeTransport.h"
#include "cli/EventLoop.h"
#include "cli/Interruption.h"
#include "engine/Clock.h"
#include "engine/Engine.h"

using namespace quarventa;
using namespace std::chrono_literals;

namespace {

// The engine has work ready that no drain or RunDue made (a request refused as it was made,
// reported at the next RunDue): the loop runs it rather than waiting on a moment it never
// reaches. The bound only ends a loop that would spin.
TEST(CliEventLoop, RunsWorkTheEngineHasReadyAtOnce) {
    quarventa::testing::FakeTransport transport;
    protocol::LocalInterfaces interfaces;
    engine::SteadyClock clock;
    engine::Engine engine(transport, interfaces, clock);
    cli::Interruption interruption;
    cli::EventLoop loop(interruption);
    loop.Attach(engine);
    ASSERT_TRUE(transport.Start(protocol::kUnitPort, engine.Inbox()));

    std::optional<engine::RequestResult> result;
    engine.Switch(protocol::Ipv4Address::FromOctets(10, 0, 0, 7), 9, true,
                  [&](const engine::RequestResult& r) { result = r; });
    const auto outcome = loop.RunUntil(
        cli::EventLoop::Clock::now() + 10s, [&] { return result.has_value(); }, false);
    EXPECT_EQ(outcome, cli::EventLoop::Outcome::Done);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, engine::Outcome::NotSent);
    EXPECT_TRUE(transport.sent.empty());
}

}  // namespace
