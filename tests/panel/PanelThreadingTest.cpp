// The receiver thread only queues; the UI thread drains and runs every effect.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "PanelFakes.h"

namespace quarventa::panel::testing {
namespace {

// Stands in for the Qt layer's posted event: at most one pending, the UI thread waits on it.
// What it leaves out: the timers; the test drains as soon as it is woken.
struct WakeUpSignal : protocol::DrainScheduler {
    std::mutex mutex;
    std::condition_variable cv;
    int posted = 0;
    int total = 0;

    void WakeUp() override {
        std::lock_guard lock(mutex);
        ++posted;
        ++total;
        cv.notify_one();
    }
    void DrainAfter(std::chrono::milliseconds) override {}
    bool Wait() {
        std::unique_lock lock(mutex);
        const bool woken = cv.wait_for(lock, std::chrono::seconds(5), [&] { return posted > 0; });
        posted = 0;
        return woken;
    }
};

TEST(PanelThreadingTest, DatagramsFromTheReceiverThreadTakeEffectOnTheDrainingThread) {
    PanelHarness h;
    h.core.Initialise("");
    WakeUpSignal wake;
    h.core.Inbox().SetScheduler(&wake);

    constexpr int kReports = 2000;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        // Reports of many units, as a discovery burst brings them, from another address than
        // the target's, whose lane is kept small.
        const auto ack = Reply('A', 1, {});
        for (int i = 0; i < kReports; ++i) {
            const auto report = Report({1, 2, static_cast<uint8_t>(1 + i % 40)}, kTarget);
            h.Queue(report, "192.168.1.77");
            h.Queue(ack, kTarget, 1203);
        }
        h.Queue(ack, kTarget);
        done = true;
    });

    size_t handled = 0;
    while (!done || handled + h.core.DroppedDatagrams() < kReports + 1) {
        if (!wake.Wait()) break;
        handled += h.Drain();
        h.core.OnTimer();
    }
    receiver.join();
    handled += h.Drain();

    EXPECT_EQ(handled + h.core.DroppedDatagrams(), static_cast<size_t>(kReports + 1));
    EXPECT_EQ(h.view.activityLights, static_cast<int>(handled));  // port 1203 never got in
    EXPECT_EQ(h.view.UnitRowCount(), 32);
    EXPECT_GE(wake.total, 1);
    if (h.core.DroppedDatagrams() == 0) {
        EXPECT_TRUE(h.core.IsConnected());
    }
}

TEST(PanelThreadingTest, FullQueueDropsAndCountsWithOneWakeUpPending) {
    // The target's lane and the lane of everything else each hold their own number.
    const struct {
        const char* from;
        size_t capacity;
    } cases[] = {
        {kTarget, protocol::DatagramQueue::kTargetCapacity},
        {"192.168.1.77", protocol::DatagramQueue::kCapacity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        PanelHarness h;
        h.core.Initialise("");
        h.Connect();
        struct CountingScheduler : protocol::DrainScheduler {
            int wakeUps = 0;
            void WakeUp() override { ++wakeUps; }
            void DrainAfter(std::chrono::milliseconds) override {}
        } scheduler;
        h.core.Inbox().SetScheduler(&scheduler);
        const int& wakeUps = scheduler.wakeUps;
        const auto status = Reply('H', 0, StatusPayload(0x80));
        std::thread receiver([&] {
            for (int i = 0; i < 300; ++i) {
                h.Queue(status, c.from);
            }
        });
        receiver.join();
        const int lightsBefore = h.view.activityLights;
        EXPECT_EQ(wakeUps, 1);
        EXPECT_EQ(h.core.DroppedDatagrams(), 300u - c.capacity);
        EXPECT_EQ(h.Drain(), c.capacity);
        EXPECT_EQ(h.view.activityLights - lightsBefore, static_cast<int>(c.capacity));
        // Only the target's status is shown.
        EXPECT_EQ(h.view.channelChecked[1], std::string(c.from) == kTarget);
        EXPECT_EQ(h.Drain(), 0u);
    }
}

// However the target was chosen, its replies get through a queue that others keep full, and
// are handled in the first drain.
TEST(PanelThreadingTest, TheTargetsStatusGetsThroughAQueueOthersKeepFull) {
    const struct {
        const char* how;
        const char* target;
    } cases[] = {
        {"start-up", kTarget},
        {"list click", "10.1.1.20"},
        {"IP control edit", "10.1.1.30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        PanelHarness h;
        h.core.Initialise("");
        if (std::string(c.how) == "list click") {
            h.Feed(Report({1, 2, 3}, c.target), c.target);
            h.Select(0);
        } else if (std::string(c.how) == "IP control edit") {
            h.view.SetIpAddress(Address(c.target));
            h.core.OnIpFieldChanged();
        }
        ASSERT_EQ(h.core.TargetAddress(), c.target);
        h.Connect(c.target);
        ASSERT_TRUE(h.core.IsConnected());

        const std::vector<uint8_t> junk(40, 0x11);
        std::thread receiver([&] {
            for (size_t i = 0; i < protocol::DatagramQueue::kCapacity + 50; ++i) {
                h.Queue(junk, "10.1.1.99");
            }
            h.Queue(Reply('H', 0, StatusPayload(0x41, 9)), c.target);
        });
        receiver.join();
        EXPECT_EQ(h.core.DroppedDatagrams(), 50u);
        h.Drain();
        EXPECT_TRUE(h.view.channelChecked[2]);
        EXPECT_TRUE(h.view.channelChecked[8]);
        EXPECT_EQ(h.view.unitIdText, "9");
    }
}

}  // namespace
}  // namespace quarventa::panel::testing
