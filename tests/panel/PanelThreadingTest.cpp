// The receiver thread only queues; the UI thread drains and runs every effect.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "PanelFakes.h"

namespace quarventa::panel::testing {
namespace {

// Stands in for the Qt layer's posted event: at most one pending, the UI thread waits on it.
struct WakeUpSignal {
    std::mutex mutex;
    std::condition_variable cv;
    int posted = 0;
    int total = 0;

    static void Post(void* context) {
        auto* self = static_cast<WakeUpSignal*>(context);
        std::lock_guard lock(self->mutex);
        ++self->posted;
        ++self->total;
        self->cv.notify_one();
    }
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
    h.core.SetWakeUp(&WakeUpSignal::Post, &wake);

    constexpr int kReports = 2000;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        const sockaddr_in from = From(kTarget);
        const sockaddr_in wrongPort = From(kTarget, 1203);
        // Reports of many units, as a discovery burst brings them, from another address than
        // the target's, whose lane is kept small.
        const sockaddr_in reporter = From("192.168.1.77");
        const auto ack = Reply('A', 1, {});
        for (int i = 0; i < kReports; ++i) {
            const auto report = Report({1, 2, static_cast<uint8_t>(1 + i % 40)}, kTarget);
            PanelCore::OnDatagram(static_cast<int32_t>(report.size()), report.data(), &reporter,
                                  &h.core);
            PanelCore::OnDatagram(static_cast<int32_t>(ack.size()), ack.data(), &wrongPort,
                                  &h.core);
        }
        PanelCore::OnDatagram(static_cast<int32_t>(ack.size()), ack.data(), &from, &h.core);
        done = true;
    });

    size_t handled = 0;
    while (!done || handled + h.core.DroppedDatagrams() < kReports + 1) {
        if (!wake.Wait()) break;
        handled += h.core.DrainDatagrams();
        h.core.OnTimer();
    }
    receiver.join();
    handled += h.core.DrainDatagrams();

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
        int wakeUps = 0;
        h.core.SetWakeUp([](void* w) { ++*static_cast<int*>(w); }, &wakeUps);
        const sockaddr_in from = From(c.from);
        const auto status = Reply('H', 0, StatusPayload(0x80));
        std::thread receiver([&] {
            for (int i = 0; i < 300; ++i) {
                PanelCore::OnDatagram(static_cast<int32_t>(status.size()), status.data(), &from,
                                      &h.core);
            }
        });
        receiver.join();
        const int lightsBefore = h.view.activityLights;
        EXPECT_EQ(wakeUps, 1);
        EXPECT_EQ(h.core.DroppedDatagrams(), 300u - c.capacity);
        EXPECT_EQ(h.core.DrainDatagrams(), c.capacity);
        EXPECT_EQ(h.view.activityLights - lightsBefore, static_cast<int>(c.capacity));
        // Only the target's status is shown.
        EXPECT_EQ(h.view.channelChecked[1], std::string(c.from) == kTarget);
        EXPECT_EQ(h.core.DrainDatagrams(), 0u);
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
            h.view.SetIpAddress(HostAddress(c.target));
            h.core.OnIpFieldChanged();
        }
        ASSERT_EQ(h.core.TargetAddress(), c.target);
        h.Connect(c.target);
        ASSERT_TRUE(h.core.IsConnected());

        const std::vector<uint8_t> junk(40, 0x11);
        std::thread receiver([&] {
            const sockaddr_in bystander = From("10.1.1.99");
            for (size_t i = 0; i < protocol::DatagramQueue::kCapacity + 50; ++i) {
                PanelCore::OnDatagram(static_cast<int32_t>(junk.size()), junk.data(), &bystander,
                                      &h.core);
            }
            const auto status = Reply('H', 0, StatusPayload(0x41, 9));
            const sockaddr_in target = From(c.target);
            PanelCore::OnDatagram(static_cast<int32_t>(status.size()), status.data(), &target,
                                  &h.core);
        });
        receiver.join();
        EXPECT_EQ(h.core.DroppedDatagrams(), 50u);
        h.core.DrainDatagrams();
        EXPECT_TRUE(h.view.channelChecked[2]);
        EXPECT_TRUE(h.view.channelChecked[8]);
        EXPECT_EQ(h.view.unitIdText, "9");
    }
}

}  // namespace
}  // namespace quarventa::panel::testing
