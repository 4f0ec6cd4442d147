// The engine's thread as the HTTP threads use it: tasks from many threads, run one at a time in
// the order each thread posted them, timers on the same thread, and a stop that runs what was
// posted before it. The transport is the fake (no socket, no receiving thread); the threads and
// the wake-ups are real.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "FakeTransport.h"
#include "server/EngineThread.h"

using namespace quarventa;
using namespace quarventa::server;
using namespace std::chrono_literals;

namespace {

TEST(EngineThread, TasksFromManyThreadsRunOneAtATimeInEachThreadsOrder) {
    quarventa::testing::FakeTransport transport;
    const protocol::LocalInterfaces interfaces;
    EngineThread thread(transport, interfaces, {});
    ASSERT_TRUE(thread.Start(protocol::kUnitPort));
    constexpr int kThreads = 4;
    constexpr int kTasks = 2000;
    // Touched only by the tasks, so only by the engine's thread: no lock, which the thread
    // sanitizer holds us to.
    int ran = 0;
    std::vector<int> lastOf(kThreads, -1);
    bool inOrder = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i) {
                thread.Post([&, t, i] {
                    inOrder = inOrder && lastOf[static_cast<size_t>(t)] == i - 1;
                    lastOf[static_cast<size_t>(t)] = i;
                    ++ran;
                });
            }
        });
    }
    for (auto& poster : posters) poster.join();
    std::promise<int> counted;
    thread.Post([&] { counted.set_value(ran); });
    auto result = counted.get_future();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), kThreads * kTasks);
    thread.Stop();
    EXPECT_TRUE(inOrder);
}

TEST(EngineThread, TimersRunOnTheEnginesThreadInTheirOrderAndStopEndsTheRest) {
    quarventa::testing::FakeTransport transport;
    const protocol::LocalInterfaces interfaces;
    EngineThread thread(transport, interfaces, {});
    ASSERT_TRUE(thread.Start(protocol::kUnitPort));
    std::vector<int> order;  // the engine thread's
    std::promise<std::thread::id> where;
    std::promise<void> done;
    thread.Post([&] {
        thread.After(40ms, [&] {
            order.push_back(2);
            done.set_value();
        });
        thread.After(10ms, [&] {
            order.push_back(1);
            where.set_value(std::this_thread::get_id());
        });
        thread.After(1h, [&] { order.push_back(3); });
    });
    auto ended = done.get_future();
    ASSERT_EQ(ended.wait_for(30s), std::future_status::ready);
    EXPECT_NE(where.get_future().get(), std::this_thread::get_id());
    thread.Stop();
    // Posted after the stop: dropped, never run on a thread that has gone.
    bool late = false;
    thread.Post([&] { late = true; });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(late);
    EXPECT_FALSE(transport.IsStarted());
}

TEST(EngineThread, APortThatCannotBeBoundStartsNoThread) {
    quarventa::testing::FakeTransport transport;
    transport.refuseStart = true;
    const protocol::LocalInterfaces interfaces;
    EngineThread thread(transport, interfaces, {});
    EXPECT_FALSE(thread.Start(protocol::kUnitPort));
    thread.Stop();
}

}  // namespace
